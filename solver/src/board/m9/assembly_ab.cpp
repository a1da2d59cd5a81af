// The front/back board's records.
#include "solver/board/assembly_ab.hpp"

#include <algorithm>
#include <string>

#include "solver/board/front_back_store.hpp"

namespace solver::board {
namespace {

// Appends each name that `to` does not already hold, keeping the existing order. A name repeated
// within `names` is added only once, because the names added so far are searched too.
template <class List>
void append_missing(std::vector<std::string>& to, const List& names) {
    for (std::string_view name : names) {
        if (std::find(to.begin(), to.end(), name) == to.end()) to.emplace_back(name);
    }
}

}  // namespace

// The common base of assemblies A and B. It clears pots, switches and DC-shorted caps, sets
// supplies of +12 V and −12 V, and fixes the JFET, op-amp and crossover parameters.
ModelParams build_params_12v() {
    ModelParams p = ModelParams::defaults();
    p.pot_positions.clear();
    p.switch_states.clear();
    p.dc_shorted_caps.clear();
    p.input1_net = std::string(fb_input_1_net());
    p.input2_net = std::string(fb_input_2_net());
    p.supplies = {{std::string(fb_supply_1_net()), 12.0}, {std::string(fb_supply_2_net()), -12.0}};
    p.two_stage_opamps = true;
    p.sw_topology = true;
    p.opamp_gain = 200000.0;
    p.jfet_a_beta = 8.93e-4;
    p.jfet_a_vp = -2.8;
    p.jfet_a_lambda = 0.02;
    p.jfet_a_ns = 3.2;
    p.opamp_gbw = 2.5e6;
    p.opamp_slew = 1.3e7;
    p.opamp_offset = 0.005;
    p.crossover_width = 0.005;
    p.crossover_depth = 0.5;
    p.diode_rs = 0.66;
    p.seed = 0;
    return p;
}

// Feeds the back inputs and adds the tap as an extra input. Pot positions are paired by index and
// stop at the shorter list, so any further pot name gets no position at all, because the base
// cleared every position.
ModelParams build_assembly_a() {
    ModelParams p = build_params_12v();
    p.input1_net = std::string(fb_back_input_1_net());
    p.input2_net = std::string(fb_back_input_2_net());
    p.extra_inputs = {std::string(fb_back_tap_net())};
    const auto pots = fb_back_pots();
    for (std::size_t i = 0; i < pots.size() && i < kAssemblyAPositions.size(); ++i) {
        p.pot_positions.insert_or_assign(std::string(pots[i]), kAssemblyAPositions[i]);
    }
    return p;
}

// Pairs switches and pots with their tables by index, and stops at the shorter list of each pair.
ModelParams build_assembly_b() {
    ModelParams p = build_params_12v();
    p.extra_inputs = {std::string(fb_front_feedback_net())};
    const auto switches = fb_front_switches();
    for (std::size_t i = 0; i < switches.size() && i < kAssemblyBSwitches.size(); ++i) {
        p.switch_states.insert_or_assign(std::string(switches[i]), kAssemblyBSwitches[i]);
    }
    const auto pots = fb_front_pots();
    for (std::size_t i = 0; i < pots.size() && i < kAssemblyBPositions.size(); ++i) {
        p.pot_positions.insert_or_assign(std::string(pots[i]), kAssemblyBPositions[i]);
    }
    return p;
}

// Works on a clone, so the caller's record is left unchanged. append_missing makes a second call
// add no duplicate exclusions or inputs.
ModelParams exclude_stage_parts(const ModelParams& params) {
    ModelParams p = params.clone();
    append_missing(p.excluded_components, fb_stage_parts());
    append_missing(p.extra_inputs, std::array{fb_stage_output_net()});
    return p;
}

}  // namespace solver::board
