// The hidden texts, lists and netlist of the equalizer board.
#include "solver/board/board_store.hpp"

#include "board_store_raw.hpp"  // generated at build time from tools/board-data

namespace solver::board {
namespace {

// Holds the equalizer board's scrambled data as constinit store entries and gives each one a free
// accessor. Single names are HiddenText entries read through text(). Name groups are HiddenList
// entries built over a HiddenText and read through names() as spans, and the netlist is a
// HiddenNetlist. Constant initialization fixes these objects before any dynamic initializer runs,
// so other translation units can call the accessors during their own static setup without order
// problems. Each list names its text object, so every text must be declared above the list that
// uses it.
constinit HiddenNetlist kNetlist{raw::BOARD_NETLIST};

constinit HiddenText kInputNet{raw::INPUT_NET};
constinit HiddenText kSecondInput{raw::SECOND_INPUT};
constinit HiddenText kSupplyPos{raw::SUPPLY_POS};
constinit HiddenText kSupplyNeg{raw::SUPPLY_NEG};
constinit HiddenText kThirdCommon{raw::THIRD_COMMON};
constinit HiddenText kShortName{raw::BOARD_SHORT_NAME};
constinit HiddenText kNameListText{raw::BOARD_NAME_LIST};
constinit HiddenText kEnNode{raw::EN_NODE};
constinit HiddenText kSwNode{raw::SW_NODE};
constinit HiddenText kOutPlus{raw::OUT_PLUS_NODE};
constinit HiddenText kOutMinus{raw::OUT_MINUS_NODE};
constinit HiddenText kPkNode{raw::PK_NODE};
constinit HiddenText kFrontBack1{raw::FRONT_BACK_NET_1};
constinit HiddenText kFrontBack2{raw::FRONT_BACK_NET_2};
constinit HiddenText kFrontBack3{raw::FRONT_BACK_NET_3};
constinit HiddenText kLevelPot{raw::LEVEL_POT};
constinit HiddenText kFurtherPot{raw::FURTHER_POT};
constinit HiddenText kEqSwitch{raw::EQ_SWITCH};
constinit HiddenText kBlockInput{raw::BLOCK_INPUT};
constinit HiddenText kBlockNetwork{raw::BLOCK_NETWORK};
constinit HiddenText kBlockOutput{raw::BLOCK_OUTPUT};
constinit HiddenText kBlockSlow{raw::BLOCK_SLOW};

// The texts below exist only to feed the lists that follow. No accessor returns them whole.
constinit HiddenText kBandPotsText{raw::BAND_POTS};
constinit HiddenText kTrimAText{raw::TRIM_A_POTS};
constinit HiddenText kTrimBText{raw::TRIM_B_POTS};
constinit HiddenText kBandCapsText{raw::BAND_CAPS};
constinit HiddenText kIdealOpampsText{raw::IDEAL_OPAMPS};
constinit HiddenText kFollowersText{raw::FOLLOWERS};
constinit HiddenText kNetsInputText{raw::NETS_INPUT};
constinit HiddenText kNetsNetworkText{raw::NETS_NETWORK};
constinit HiddenText kNetsOutputText{raw::NETS_OUTPUT};
constinit HiddenText kToleranceText{raw::TOLERANCE_NAMES};

// Each list is built from the matching text above, and the public accessors hand out the list's
// names() span, not the raw text.
constinit HiddenList kBandPots{kBandPotsText};
constinit HiddenList kTrimA{kTrimAText};
constinit HiddenList kTrimB{kTrimBText};
constinit HiddenList kBandCaps{kBandCapsText};
constinit HiddenList kIdealOpamps{kIdealOpampsText};
constinit HiddenList kFollowers{kFollowersText};
constinit HiddenList kNetsInput{kNetsInputText};
constinit HiddenList kNetsNetwork{kNetsNetworkText};
constinit HiddenList kNetsOutput{kNetsOutputText};
// Built over the same object pk_node_name() returns. slow_block_nets() therefore lists names from
// that text rather than from a separate nets entry.
constinit HiddenList kNetsSlow{kPkNode};  // the clip node's own text
constinit HiddenList kToleranceNames{kToleranceText};
constinit HiddenList kNameList{kNameListText};

}  // namespace

// Each accessor forwards to exactly one entry and keeps no state of its own. Changing a name means
// changing the generated raw data, not these functions.
std::string_view board_netlist_text() { return kNetlist.text(); }
std::string_view board_short_name() { return kShortName.text(); }
std::span<const std::string_view> board_name_list() { return kNameList.names(); }

// Net and node names, one HiddenText each, returned as a single view.
std::string_view input_net_name() { return kInputNet.text(); }
std::string_view second_input_net_name() { return kSecondInput.text(); }
std::string_view positive_supply_net_name() { return kSupplyPos.text(); }
std::string_view negative_supply_net_name() { return kSupplyNeg.text(); }
std::string_view third_common_net_name() { return kThirdCommon.text(); }
std::string_view en_node_name() { return kEnNode.text(); }
std::string_view sw_node_name() { return kSwNode.text(); }
std::string_view out_plus_node_name() { return kOutPlus.text(); }
std::string_view out_minus_node_name() { return kOutMinus.text(); }
std::string_view pk_node_name() { return kPkNode.text(); }
std::string_view front_back_net_1_name() { return kFrontBack1.text(); }
std::string_view front_back_net_2_name() { return kFrontBack2.text(); }
std::string_view front_back_net_3_name() { return kFrontBack3.text(); }

// Single part names come back as one view. The band pot, trim and band capacitor groups come back
// as spans, in the order their lists hold them.
std::string_view level_pot_name() { return kLevelPot.text(); }
std::string_view further_pot_name() { return kFurtherPot.text(); }
std::string_view eq_switch_name() { return kEqSwitch.text(); }
std::span<const std::string_view> band_pot_names() { return kBandPots.names(); }
std::span<const std::string_view> trim_a_pot_names() { return kTrimA.names(); }
std::span<const std::string_view> trim_b_pot_names() { return kTrimB.names(); }
std::span<const std::string_view> band_capacitor_names() { return kBandCaps.names(); }

std::span<const std::string_view> ideal_opamp_names() { return kIdealOpamps.names(); }
std::span<const std::string_view> follower_names() { return kFollowers.names(); }

// The four block names pair with the four block net lists below, in input, network, output, slow
// order.
std::string_view input_block_name() { return kBlockInput.text(); }
std::string_view network_block_name() { return kBlockNetwork.text(); }
std::string_view output_block_name() { return kBlockOutput.text(); }
std::string_view slow_block_name() { return kBlockSlow.text(); }
std::span<const std::string_view> input_block_nets() { return kNetsInput.names(); }
std::span<const std::string_view> network_block_nets() { return kNetsNetwork.names(); }
std::span<const std::string_view> output_block_nets() { return kNetsOutput.names(); }
std::span<const std::string_view> slow_block_nets() { return kNetsSlow.names(); }

std::span<const std::string_view> tolerance_names() { return kToleranceNames.names(); }

namespace probe {
const OnceGuard& netlist() { return kNetlist.guard(); }
const OnceGuard& tolerance_names() { return kToleranceNames.guard(); }
const OnceGuard& en_node() { return kEnNode.guard(); }
}  // namespace probe

}  // namespace solver::board
