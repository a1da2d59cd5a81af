// The hidden names of the JFET board.
#include "board_store_raw.hpp"  // generated at build time from tools/board-data
#include "solver/board/skryte.hpp"
#include "solver/board/w85_store.hpp"

namespace solver::board {
namespace {

// Names used singly: the switch, two inputs, two supplies, two spread keys, and the two pins and
// one net of the rewire.
constinit HiddenText kSwitch{raw::W85_SWITCH};
constinit HiddenText kInput1{raw::W85_INPUT_1};
constinit HiddenText kInput2{raw::W85_INPUT_2};
constinit HiddenText kSupply1{raw::W85_SUPPLY_1};
constinit HiddenText kSupply2{raw::W85_SUPPLY_2};
constinit HiddenText kKey1{raw::W85_SPREAD_KEY_1};
constinit HiddenText kKey2{raw::W85_SPREAD_KEY_2};
constinit HiddenText kPin1{raw::W85_REWIRE_PIN_1};
constinit HiddenText kPin2{raw::W85_REWIRE_PIN_2};
constinit HiddenText kNet{raw::W85_REWIRE_NET};

// These texts are read as name lists by the HiddenList objects below, each by the list of the same
// stem.
constinit HiddenText kPotsText{raw::W85_POTS};
constinit HiddenText kDcShortedText{raw::W85_DC_SHORTED};
constinit HiddenText kStagePotsText{raw::W85_STAGE_POTS};
constinit HiddenText kLeftOutText{raw::W85_LEFT_OUT};
constinit HiddenText kExclusionsText{raw::W85_SPREAD_EXCLUSIONS};
constinit HiddenText kUnit1Text{raw::W85_UNIT1_POTS};
constinit HiddenText kUnit2Text{raw::W85_UNIT2_POTS};

// Each list takes the text of its own stem, so those texts must be declared above.
constinit HiddenList kPots{kPotsText};
constinit HiddenList kDcShorted{kDcShortedText};
constinit HiddenList kStagePots{kStagePotsText};
constinit HiddenList kLeftOut{kLeftOutText};
constinit HiddenList kExclusions{kExclusionsText};
constinit HiddenList kUnit1{kUnit1Text};
constinit HiddenList kUnit2{kUnit2Text};

}  // namespace

// The accessors forward to the objects above and make no checks: text() for single names, names()
// for lists.
std::span<const std::string_view> w85_pot_names() { return kPots.names(); }
std::string_view w85_switch_name() { return kSwitch.text(); }
std::span<const std::string_view> w85_dc_shorted_names() { return kDcShorted.names(); }
std::string_view w85_input_1_net() { return kInput1.text(); }
std::string_view w85_input_2_net() { return kInput2.text(); }
std::string_view w85_supply_1_net() { return kSupply1.text(); }
std::string_view w85_supply_2_net() { return kSupply2.text(); }
std::span<const std::string_view> w85_stage_pot_names() { return kStagePots.names(); }
std::span<const std::string_view> w85_left_out_names() { return kLeftOut.names(); }
// The two spread keys are single texts, while the spread exclusions are a list.
std::string_view w85_spread_key_1() { return kKey1.text(); }
std::string_view w85_spread_key_2() { return kKey2.text(); }
std::span<const std::string_view> w85_spread_exclusion_names() { return kExclusions.names(); }
// The pot lists of unit 1 and unit 2 are kept as separate entries.
std::span<const std::string_view> w85_unit1_pot_names() { return kUnit1.names(); }
std::span<const std::string_view> w85_unit2_pot_names() { return kUnit2.names(); }
// The pins and the net of the rewire, each a single text.
std::string_view w85_rewire_pin_1() { return kPin1.text(); }
std::string_view w85_rewire_pin_2() { return kPin2.text(); }
std::string_view w85_rewire_net() { return kNet.text(); }

}  // namespace solver::board
