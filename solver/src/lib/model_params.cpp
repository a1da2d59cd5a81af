// The default parameter record.
#include "solver/model_params.hpp"

#include "solver/board/board_defaults.hpp"

namespace solver {

ModelParams ModelParams::defaults() {
    ModelParams p;
    // Every default pot starts at 0.5.
    for (std::string_view name : board::default_pot_names()) p.pot_positions.emplace(std::string(name), 0.5);
    const auto switches = board::default_switch_names();
    const bool states[] = {true, true, false};
    // Only the first three switches get states (on, on, off). Any further names are left out of
    // `switch_states`.
    for (std::size_t i = 0; i < switches.size() && i < 3; ++i) p.switch_states.emplace(std::string(switches[i]), states[i]);
    for (std::string_view name : board::default_dc_shorted_names()) p.dc_shorted_caps.emplace_back(name);
    p.input1_net = std::string(board::default_input1_net());
    p.input2_net = std::string(board::default_input2_net());
    // Supplies are the positive net at +20 and the negative net at −20.
    p.supplies = {{std::string(board::default_positive_supply_net()), 20.0},
                  {std::string(board::default_negative_supply_net()), -20.0}};
    return p;
}

}  // namespace solver
