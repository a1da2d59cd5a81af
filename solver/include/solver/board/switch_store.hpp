// Accessors of the switch board's hidden texts, name lists and capacitor groups.
#pragma once

#include <span>
#include <string_view>
#include <utility>

namespace solver::board {

// One capacitor of a prewarp group: its name and nominal capacitance in farads.
using NamedCapacitor = std::pair<std::string_view, double>;

std::string_view switch_input_1_net();
std::string_view switch_input_2_net();
std::string_view switch_output_net();
std::span<const std::string_view> switch_ideal_opamp_names();
// Five flag switches: the first three follow flag a, the fourth flag b, the fifth flag c.
std::span<const std::string_view> switch_flag_names();
// Base names of the selectors: "{}A_{}"/"{}B_{}" rows of the three frequency selectors,
// "{}_{}" of the gain selectors, "{}{}" of the two high-cut rows.
std::string_view switch_freq_low_base();
std::string_view switch_freq_mid_base();
std::string_view switch_freq_high_base();
std::span<const std::string_view> switch_gain_bases();
std::string_view switch_cut_base_1();
std::string_view switch_cut_base_2();
// Capacitor groups prewarped with the low, mid, high and cut selectors' frequencies.
std::span<const NamedCapacitor> switch_capacitor_group(std::size_t group);
// Names of the second tolerance table, in row order.
std::span<const std::string_view> m5_tolerance_names();

}  // namespace solver::board
