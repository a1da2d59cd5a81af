// The front/back probe: board nets and dead-band op-amps turned into one Lur'e probe.
#include <optional>

#include "solver/board/board_store.hpp"
#include "solver/netlist.hpp"
#include "solver/rt_blocks/front_back_probe.hpp"

namespace solver {

// The three board nets, in a fixed order. Their voltages become the first probe outputs.
std::array<std::string_view, 3> front_back_nets() {
    return {board::front_back_net_1_name(), board::front_back_net_2_name(), board::front_back_net_3_name()};
}

std::expected<FrontBackMeasurement, std::string> front_back_measure(BlockEngine& engine) {
    const auto nets = front_back_nets();
    const std::vector<std::string> names(nets.begin(), nets.end());
    std::vector<std::uint64_t> outputs;
    std::span<const std::string> rest(names);
    std::optional<std::string> error;
    while (const auto node = find_net(rest, engine.node_names, error)) outputs.push_back(*node);
    if (error) return std::unexpected(*error);

    FrontBackMeasurement result;
    result.opamps = engine.deadband_opamps();
    std::vector<OpAmpRef> refs;
    refs.reserve(result.opamps.size());
    // Each dead-band op-amp adds its output and internal nodes after the board nets. It also adds
    // one injection input, in the same order as result.opamps.
    for (const DeadbandOpAmp& op : result.opamps) {
        outputs.push_back(op.out_node);
        outputs.push_back(op.internal_node);
        refs.push_back(OpAmpRef{op.block, op.element});
    }

    // e = 1 gives two step inputs. The probe returns nothing only when some block reads a node
    // owned by a later block, which predicted_links reports.
    auto probe = engine.probe_lure(outputs, 1, refs, 0.001, 1e-8);
    if (!probe) return std::unexpected(std::string("zadná časť: sonda zlyhala (spätné väzby?)"));
    result.probe = std::move(*probe);
    return result;
}

}  // namespace solver
