// The hidden texts, lists and netlist of the twin board.
#include "solver/board/twin_store.hpp"

#include "board_store_raw.hpp"  // generated at build time from tools/board-data
#include "solver/board/skryte.hpp"

namespace solver::board {
namespace {

// The whole netlist of the twin board is one text, which twin_netlist_text returns without
// splitting it.
constinit HiddenNetlist kNetlist{raw::TWIN_NETLIST};

// Names used singly: the level pot, the EQ switch, the network and output input nets, and the
// alternative termination net.
constinit HiddenText kLevelPot{raw::TWIN_LEVEL_POT};
constinit HiddenText kEqSwitch{raw::TWIN_EQ_SWITCH};
constinit HiddenText kNetworkInput{raw::TWIN_NETWORK_INPUT};
constinit HiddenText kOutputInput{raw::TWIN_OUTPUT_INPUT};
constinit HiddenText kAltTermination{raw::TWIN_ALT_TERMINATION};

// These texts are read as name lists by the HiddenList objects below, each by the list of its own
// stem.
constinit HiddenText kBandPotsText{raw::TWIN_BAND_POTS};
constinit HiddenText kBandCapsText{raw::TWIN_BAND_CAPS};
constinit HiddenText kIdealOpampsText{raw::TWIN_IDEAL_OPAMPS};
constinit HiddenText kFollowersText{raw::TWIN_FOLLOWERS};
constinit HiddenText kNetsInputText{raw::TWIN_NETS_INPUT};
constinit HiddenText kNetsNetworkText{raw::TWIN_NETS_NETWORK};
constinit HiddenText kNetsOutputText{raw::TWIN_NETS_OUTPUT};
// The 3k pot names come from a PARAMS entry rather than a TWIN one, and params_3k_pot_names
// returns them.
constinit HiddenText kPots3kText{raw::PARAMS_3K_POTS};
constinit HiddenText kAltLeftOut1Text{raw::TWIN_ALT_LEFT_OUT_1};
constinit HiddenText kAltLeftOut2Text{raw::TWIN_ALT_LEFT_OUT_2};
constinit HiddenText kAltFollowersText{raw::TWIN_ALT_FOLLOWERS};

// Each list is built from the text of the same stem, so those texts must be declared before these
// lists.
constinit HiddenList kBandPots{kBandPotsText};
constinit HiddenList kBandCaps{kBandCapsText};
constinit HiddenList kIdealOpamps{kIdealOpampsText};
constinit HiddenList kFollowers{kFollowersText};
constinit HiddenList kNetsInput{kNetsInputText};
constinit HiddenList kNetsNetwork{kNetsNetworkText};
constinit HiddenList kNetsOutput{kNetsOutputText};
constinit HiddenList kPots3k{kPots3kText};
constinit HiddenList kAltLeftOut1{kAltLeftOut1Text};
constinit HiddenList kAltLeftOut2{kAltLeftOut2Text};
constinit HiddenList kAltFollowers{kAltFollowersText};

}  // namespace

// Each accessor forwards to one object and makes no checks of its own: text() for single entries,
// names() for lists.
std::string_view twin_netlist_text() { return kNetlist.text(); }
std::span<const std::string_view> twin_band_pot_names() { return kBandPots.names(); }
std::string_view twin_level_pot_name() { return kLevelPot.text(); }
std::string_view twin_eq_switch_name() { return kEqSwitch.text(); }
std::span<const std::string_view> twin_band_capacitor_names() { return kBandCaps.names(); }
std::span<const std::string_view> twin_ideal_opamp_names() { return kIdealOpamps.names(); }
std::span<const std::string_view> twin_follower_names() { return kFollowers.names(); }
std::string_view twin_network_input_net_name() { return kNetworkInput.text(); }
std::string_view twin_output_input_net_name() { return kOutputInput.text(); }
// The nets of the input, network and output blocks, one list per block.
std::span<const std::string_view> twin_input_block_nets() { return kNetsInput.names(); }
std::span<const std::string_view> twin_network_block_nets() { return kNetsNetwork.names(); }
std::span<const std::string_view> twin_output_block_nets() { return kNetsOutput.names(); }
std::span<const std::string_view> params_3k_pot_names() { return kPots3k.names(); }
// The alt entries are two left-out lists, a termination net and the follower names, each from its
// own raw entry.
std::span<const std::string_view> twin_alt_left_out_1() { return kAltLeftOut1.names(); }
std::span<const std::string_view> twin_alt_left_out_2() { return kAltLeftOut2.names(); }
std::string_view twin_alt_termination_net() { return kAltTermination.text(); }
std::span<const std::string_view> twin_alt_follower_names() { return kAltFollowers.names(); }

}  // namespace solver::board
