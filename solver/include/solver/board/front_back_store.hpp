// Accessors of the front/back board's hidden names and netlists.
#pragma once

#include <span>
#include <string_view>

namespace solver::board {

std::string_view fb_front_netlist();
std::string_view fb_back_netlist();

// The ±12 V base record: the front's inputs and the two supply nets.
std::string_view fb_input_1_net();
std::string_view fb_input_2_net();
std::string_view fb_supply_1_net();  // +12 V
std::string_view fb_supply_2_net();  // −12 V

// Front (assembly B): the feedback net (its first termination), switches and pots.
std::string_view fb_front_feedback_net();
std::span<const std::string_view> fb_front_switches();  // 3
std::span<const std::string_view> fb_front_pots();      // 6

// The hand-coded stage.
std::string_view fb_stage_pot_1();     // 47 kΩ stage pot (rectifier side)
std::string_view fb_stage_pot_2();     // 10 kΩ stage pot (detector side)
std::string_view fb_stage_offset_1();  // offset draw of the rectifier's op-amp
std::string_view fb_stage_offset_2();  // offset draw of the detector's op-amp
std::span<const std::string_view> fb_stage_parts();  // the components the stage stands for
std::string_view fb_stage_output_net();

// The model's nodes, front then back (the back's feedback and outputs are the board
// store's front/back probe nets).
std::string_view fb_front_out_net();
std::string_view fb_front_tap_net();
std::string_view fb_stage_in_1_net();
std::string_view fb_stage_in_2_net();
std::string_view fb_monitor_net();

// Back (assembly A): its inputs, the tap net (its termination) and pots.
std::string_view fb_back_input_1_net();
std::string_view fb_back_input_2_net();
std::string_view fb_back_tap_net();
std::span<const std::string_view> fb_back_pots();  // 5

}  // namespace solver::board
