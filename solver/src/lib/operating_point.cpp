// Operating points by node name, directly and along the gain ladder (diagnostic entry points).
#include "solver/dc_start.hpp"
#include "solver/gain_ladder.hpp"
#include "solver/number_text.hpp"

namespace solver {

std::expected<MnaSystem, std::string> build_dc_system(const Circuit& circuit, const ModelParams& params) {
    // Uses the DC form, in which the inputs are Norton sources.
    auto e = elaborate(circuit, params, false);
    if (!e) return std::unexpected(std::move(e.error()));
    return dc_system(std::move(e->elements), circuit.node_count);
}

std::expected<OperatingPoint, std::string> operating_point_by_name(const Circuit& circuit, const ModelParams& params,
                                                                   std::optional<std::span<const double>> start) {
    auto sys = build_dc_system(circuit, params);
    if (!sys) return std::unexpected(std::move(sys.error()));
    auto x = dc_operating_point(*sys, start);
    if (!x) return std::unexpected(std::move(x.error()));
    OperatingPoint op;
    // Node 0 is ground at 0 V. Node k reads index k-1, because `dc_system` drops ground from the
    // unknowns.
    for (const auto& [name, node] : circuit.nodes) op.voltages[name] = node == 0 ? 0.0 : (*x)[node - 1];
    op.x = std::move(*x);
    return op;
}

// Each rung starts from the last successful rung's solution. A failed rung leaves that start
// unchanged and overwrites `pending`, so only the last failure message survives. If the top rung
// fails after a lower one succeeded, the lower result is returned without an error.
std::expected<OperatingPoint, std::string> operating_point_ladder(const Circuit& circuit, const ModelParams& params,
                                                                  std::optional<std::span<const double>> start) {
    std::optional<OperatingPoint> last;
    std::string pending;
    std::optional<std::vector<double>> from;
    if (start) from.emplace(start->begin(), start->end());
    for (double gain : gain_ladder_rungs(params.opamp_gain)) {
        ModelParams p = params.clone();
        p.opamp_gain = gain;
        auto r = from ? operating_point_by_name(circuit, p, std::span<const double>(*from))
                      : operating_point_by_name(circuit, p, std::nullopt);
        if (r) {
            from = r->x;
            last = std::move(*r);
        } else {
            pending = "gain " + plain_double(gain) + ": " + r.error();
        }
    }
    // Reached only when every rung failed.
    if (!last) return std::unexpected(pending);
    return std::move(*last);
}

}  // namespace solver
