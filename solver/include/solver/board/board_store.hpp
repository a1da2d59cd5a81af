// Accessors of the equalizer board's hidden texts and name lists.
//
// Every accessor initialises its entry on first use (see skryte.hpp) and then
// returns the same value for the rest of the process. Lists are views of
// their texts, valid for the life of the process.
#pragma once

#include <span>
#include <string_view>

#include "solver/board/skryte.hpp"

namespace solver::board {

// The board netlist in the solver's s-expression netlist format.
std::string_view board_netlist_text();
// The board's short name (five bytes) and its list of names; nothing in the product reads them.
std::string_view board_short_name();
std::span<const std::string_view> board_name_list();

// Nets.
std::string_view input_net_name();           // first input of the input stage
std::string_view second_input_net_name();    // second input of every variant
std::string_view positive_supply_net_name();
std::string_view negative_supply_net_name();
std::string_view third_common_net_name();    // kept by every variant with the supplies
std::string_view en_node_name();             // input stage output, equalizer input
std::string_view sw_node_name();             // equalizer output, output stage input
std::string_view out_plus_node_name();
std::string_view out_minus_node_name();
std::string_view pk_node_name();             // clip detector
// Outputs of the front/back state-space probe, in its order; each read on first use.
std::string_view front_back_net_1_name();    // level amplifier output
std::string_view front_back_net_2_name();    // positive output
std::string_view front_back_net_3_name();    // negative output

// Controls.
std::string_view level_pot_name();
std::string_view further_pot_name();
std::string_view eq_switch_name();
std::span<const std::string_view> band_pot_names();     // index = band, 31.5 Hz first
std::span<const std::string_view> trim_a_pot_names();
std::span<const std::string_view> trim_b_pot_names();
std::span<const std::string_view> band_capacitor_names();  // in the order of CAP_BAND

// Parts with special models.
std::span<const std::string_view> ideal_opamp_names();
std::span<const std::string_view> follower_names();

// Block names and net lists of the whole-board descriptor set.
std::string_view input_block_name();
std::string_view network_block_name();
std::string_view output_block_name();
std::string_view slow_block_name();
std::span<const std::string_view> input_block_nets();
std::span<const std::string_view> network_block_nets();
std::span<const std::string_view> output_block_nets();
std::span<const std::string_view> slow_block_nets();  // the clip node's text, split

// Names of the default tolerance table, in row order.
std::span<const std::string_view> tolerance_names();

// One-time state of a few entries, for the tests that check initialise-once behaviour.
namespace probe {
const OnceGuard& netlist();
const OnceGuard& tolerance_names();
const OnceGuard& en_node();
}  // namespace probe

}  // namespace solver::board
