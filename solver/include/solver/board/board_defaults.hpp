// Board data: the names that the default parameter record is made from.
#pragma once

#include <span>
#include <string_view>

namespace solver::board {

std::span<const std::string_view> default_pot_names();
// Three switches; the defaults set them on, on, off.
std::span<const std::string_view> default_switch_names();
std::span<const std::string_view> default_dc_shorted_names();
std::string_view default_input1_net();
std::string_view default_input2_net();
std::string_view default_positive_supply_net();
std::string_view default_negative_supply_net();

}  // namespace solver::board
