// Board data: names of the default parameter record, from the hidden store.
#include "solver/board/board_defaults.hpp"

#include "board_store_raw.hpp"  // generated at build time from tools/board-data
#include "solver/board/skryte.hpp"

namespace solver::board {
namespace {

// Each text wraps one raw store entry; constinit requires the wrapper to be constant-initialized,
// so it is already in place before any dynamic initializer of another file could call the
// accessors below.
constinit HiddenText kPotsText{raw::DEFAULT_POTS};
constinit HiddenText kDcShortedText{raw::DEFAULT_DC_SHORTED};
constinit HiddenText kSwitch1{raw::DEFAULT_SWITCH_1};
constinit HiddenText kSwitch2{raw::DEFAULT_SWITCH_2};
constinit HiddenText kSwitch3{raw::DEFAULT_SWITCH_3};
constinit HiddenText kInput1{raw::DEFAULT_INPUT_1};
constinit HiddenText kInput2{raw::DEFAULT_INPUT_2};
constinit HiddenText kSupply1{raw::DEFAULT_SUPPLY_1};
constinit HiddenText kSupply2{raw::DEFAULT_SUPPLY_2};
// The pot and DC-shorted entries are read as lists of names (names()), while the switch, input and
// supply entries are each read as a single text.
constinit HiddenList kPots{kPotsText};
constinit HiddenList kDcShorted{kDcShortedText};

// Gathers the three switch texts into one record so that default_switch_names can return them as a
// single span of three views.
struct SwitchNames {
    std::string_view names[3];
};
SwitchNames make_switch_names() { return SwitchNames{{kSwitch1.text(), kSwitch2.text(), kSwitch3.text()}}; }
// HiddenCompound is handed the maker function itself; the record is obtained through get().
constinit HiddenCompound<SwitchNames> kSwitches{make_switch_names};

}  // namespace

std::span<const std::string_view> default_pot_names() { return kPots.names(); }
// The three-element array converts to a span of exactly three names.
std::span<const std::string_view> default_switch_names() { return kSwitches.get().names; }
std::span<const std::string_view> default_dc_shorted_names() { return kDcShorted.names(); }
std::string_view default_input1_net() { return kInput1.text(); }
std::string_view default_input2_net() { return kInput2.text(); }
std::string_view default_positive_supply_net() { return kSupply1.text(); }
std::string_view default_negative_supply_net() { return kSupply2.text(); }

}  // namespace solver::board
