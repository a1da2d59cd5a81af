// Assemblies C and D of the inductor board.
#include "solver/board/assembly_cd.hpp"

#include <string>

#include "solver/board/inductor_store.hpp"

namespace solver::board {

// Clears the supplies and turns them off, uses a 12 V rail voltage, and ties the second input to
// GND.
ModelParams build_assembly_c() {
    ModelParams p = ModelParams::defaults();
    p.pot_positions.clear();
    p.switch_states.clear();
    p.dc_shorted_caps.clear();
    p.supplies.clear();
    p.supplies_on = false;
    p.input1_net = std::string(inductor_input_net());
    p.input2_net = "GND";
    p.opamp_gain = 200000.0;
    p.rail_voltage = 12.0;
    p.diode_rs = 0.66;
    p.sw_topology = true;
    p.seed = 0;
    // Both pot lists are set to 1.0 first, and the seven-pot table is applied after them, so its
    // value wins for any name that appears in both.
    for (std::string_view pot : inductor_pot_list_1()) p.pot_positions.insert_or_assign(std::string(pot), 1.0);
    for (std::string_view pot : inductor_pot_list_2()) p.pot_positions.insert_or_assign(std::string(pot), 1.0);
    const auto seven = inductor_seven_pots();
    for (std::size_t i = 0; i < seven.size() && i < kAssemblyCPositions.size(); ++i) {
        p.pot_positions.insert_or_assign(std::string(seven[i]), kAssemblyCPositions[i]);
    }
    p.switch_states.insert_or_assign(std::string(inductor_switch_name()), true);
    p.extra_inputs.clear();
    // Each terminated reference becomes an extra input named after it with "_e" added, so "X"
    // becomes "X_e".
    for (std::string_view ref : inductor_terminated_refs()) p.extra_inputs.push_back(std::string(ref) + "_e");
    // The resistances are matched to extra_inputs by index, and four values are set whatever the
    // length of the list.
    p.extra_input_resistances = {25.0, 25.0, 25.0, 25.0};
    return p;
}

ModelParams build_assembly_d() {
    // Assembly D is assembly C with the left-out references excluded.
    ModelParams p = build_assembly_c();
    p.excluded_components.assign(inductor_left_out_refs().begin(), inductor_left_out_refs().end());
    return p;
}

}  // namespace solver::board
