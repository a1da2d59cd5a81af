// Accessors of the inductor board's hidden names.
#pragma once

#include <span>
#include <string_view>

namespace solver::board {

std::string_view inductor_input_net();
std::string_view inductor_output_net();
std::span<const std::string_view> inductor_pot_list_1();
std::span<const std::string_view> inductor_pot_list_2();
std::span<const std::string_view> inductor_seven_pots();
std::string_view inductor_switch_name();
// Inductors whose inner "_e" nodes are the assembly's terminations.
std::span<const std::string_view> inductor_terminated_refs();
std::span<const std::string_view> inductor_left_out_refs();
// The net and the part (with its inner "_m" node) whose terminals the fast engine reads.
std::string_view m_part_net_name();
std::string_view m_part_ref_name();

}  // namespace solver::board
