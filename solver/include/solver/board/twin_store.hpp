// Accessors of the twin board's hidden texts and name lists.
//
// The twin shares its first input, common second input, supplies, common nets
// and block names with the equalizer board (board_store.hpp); what is its own
// is here. Every accessor initialises its entry on first use.
#pragma once

#include <span>
#include <string_view>

namespace solver::board {

// The twin netlist in the solver's s-expression netlist format.
std::string_view twin_netlist_text();

std::span<const std::string_view> twin_band_pot_names();     // index = band, 31.5 Hz first
std::string_view twin_level_pot_name();
std::string_view twin_eq_switch_name();                      // the same text as the board's EQ switch
std::span<const std::string_view> twin_band_capacitor_names();  // in the order of the twin's band table
std::span<const std::string_view> twin_ideal_opamp_names();
std::span<const std::string_view> twin_follower_names();
std::string_view twin_network_input_net_name();              // input stage output, network input
std::string_view twin_output_input_net_name();               // network output, output stage input
std::span<const std::string_view> twin_input_block_nets();
std::span<const std::string_view> twin_network_block_nets();
std::span<const std::string_view> twin_output_block_nets();

// The low-gain record's pots, set in list order.
std::span<const std::string_view> params_3k_pot_names();
// The twin's alternative record: two left-out lists, its termination net and followers.
std::span<const std::string_view> twin_alt_left_out_1();
std::span<const std::string_view> twin_alt_left_out_2();
std::string_view twin_alt_termination_net();
std::span<const std::string_view> twin_alt_follower_names();

}  // namespace solver::board
