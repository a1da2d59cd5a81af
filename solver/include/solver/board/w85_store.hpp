// Accessors of the JFET board's hidden names.
#pragma once

#include <span>
#include <string_view>

namespace solver::board {

std::span<const std::string_view> w85_pot_names();
std::string_view w85_switch_name();
std::span<const std::string_view> w85_dc_shorted_names();
std::string_view w85_input_1_net();
std::string_view w85_input_2_net();
std::string_view w85_supply_1_net();
std::string_view w85_supply_2_net();
std::span<const std::string_view> w85_stage_pot_names();
std::span<const std::string_view> w85_left_out_names();
std::string_view w85_spread_key_1();
std::string_view w85_spread_key_2();
std::span<const std::string_view> w85_spread_exclusion_names();
std::span<const std::string_view> w85_unit1_pot_names();
std::span<const std::string_view> w85_unit2_pot_names();
std::string_view w85_rewire_pin_1();
std::string_view w85_rewire_pin_2();
std::string_view w85_rewire_net();

}  // namespace solver::board
