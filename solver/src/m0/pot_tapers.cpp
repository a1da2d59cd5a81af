// Pot laws of other boards and the part lookup of the inductor board.
#include "solver/m0/pot_tapers.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "solver/board/inductor_store.hpp"

namespace solver::m0 {

double log_taper(double x) noexcept {
    const double floor = std::pow(10.0, -2.5);
    const double p = std::clamp(x, 0.0, 1.0);
    const double y = (std::pow(10.0, (p - 1.0) * 2.5) - floor) / (1.0 - floor);
    return std::clamp(y, 0.0, 1.0);
}

EndTaper end_resistance_taper(double x, double ohms) noexcept {
    const double p = std::min(std::max(x, 0.0), 1.0);
    // 70 Ω of end resistance leave no track: the wiper sits between the two ends.
    if (!(ohms > 70.0)) return {0.5, 1.0};
    return {(1.0 - 70.0 / ohms) * p + 35.0 / ohms, 70.0 / ohms};
}

std::optional<PartTerminals> m_part_terminals(const BlockEngine& engine, const ModelParams& params,
                                            std::string_view net, std::string_view part) {
    const auto net_node = engine.node_index(net);
    const auto part_node = engine.node_index(std::string(part) + "_m");
    if (!net_node || !part_node) return std::nullopt;
    const auto it = params.value_overrides.find(std::string(part));
    return PartTerminals{*net_node, *part_node, it == params.value_overrides.end() ? 5.0 : it->second};
}

std::optional<PartTerminals> m_part_terminals(const BlockEngine& engine, const ModelParams& params) {
    return m_part_terminals(engine, params, board::m_part_net_name(), board::m_part_ref_name());
}

}  // namespace solver::m0
