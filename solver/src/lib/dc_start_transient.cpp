// Start state of a transient simulation: DC point along the op-amp gain ladder.
#include "solver/board/descriptor_sets.hpp"
#include "solver/dc_start.hpp"
#include "solver/gain_ladder.hpp"

namespace solver {

std::expected<TransientStart, std::string> dc_start_transient(const Circuit& circuit, const ModelParams& params,
                                                              double dt) {
    // This elaboration uses the caller's full gain. Its elements and capacitor list go into the
    // result, while the ladder rungs supply only the node voltages.
    auto base = elaborate(circuit, params, true);
    if (!base) return std::unexpected(base.error());

    using RungResult = std::expected<std::optional<std::vector<double>>, std::string>;
    // Elaborates a copy of the parameters at one rung's gain. An elaboration error is fatal. Any
    // solver error, hard or nonconvergent, becomes an empty optional instead.
    auto solve_rung = [&](double gain, const std::optional<std::vector<double>>& start) -> RungResult {
        ModelParams p = params.clone();
        p.opamp_gain = gain;
        auto e = elaborate(circuit, p, true);
        if (!e) return std::unexpected(std::move(e.error()));
        // Capacitors are open at DC; in the transient form the inputs are resistors at rest.
        const MnaSystem sys = dc_system(std::move(e->elements), circuit.node_count);
        auto r = start ? dc_operating_point(sys, std::span<const double>(*start)) : dc_operating_point(sys, std::nullopt);
        if (!r) return std::optional<std::vector<double>>{};  // this rung failed: keep the previous solution
        return std::optional<std::vector<double>>{std::move(*r)};
    };
    // An error from the ladder is passed up as is. An empty result means no rung produced a
    // solution.
    auto x = climb_gain_ladder(params.opamp_gain, solve_rung);
    if (!x) return std::unexpected(std::move(x.error()));
    if (!*x) return std::unexpected(std::string("DC štart transientu nekonvergoval"));

    // Both model inputs must name numbered nodes. Their numbers go into the result for later use.
    const auto in1 = circuit.nodes.find(params.input1_net);
    if (in1 == circuit.nodes.end()) return std::unexpected(std::string("model: vstup 1"));
    const auto in2 = circuit.nodes.find(params.input2_net);
    if (in2 == circuit.nodes.end()) return std::unexpected(std::string("model: vstup 2"));

    // One zero per capacitor, in the same order as `capacitors`.
    std::vector<double> cap_currents(base->capacitors.size(), 0.0);
    // `std::cref` stores only a reference, so `circuit` must outlive the returned start.
    return TransientStart{std::move(base->elements), std::move(base->capacitors), std::move(**x),
                          std::move(cap_currents), std::cref(circuit), in1->second, in2->second, dt};
}

// Only 0 and 1 have their own blocks. Every other value, 2 through 255, selects the output stage.
std::span<const BlockDesc> block_descriptors(std::uint8_t variant) {
    switch (variant) {
        case 0: return board::input_stage_blocks();
        case 1: return board::equalizer_blocks();
        default: return board::output_stage_blocks();
    }
}

}  // namespace solver
