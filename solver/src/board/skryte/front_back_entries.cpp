// The hidden names and netlists of the front/back board.
#include "board_store_raw.hpp"  // generated at build time from tools/board-data
#include "solver/board/front_back_store.hpp"
#include "solver/board/skryte.hpp"

namespace solver::board {
namespace {

// Exposes the front/back board's scrambled names as free accessors. The two netlists are
// HiddenNetlist entries. Single net, pot and offset names are HiddenText entries read through
// text(). The switch, pot and stage-part groups are HiddenList entries read through names(). Each
// list is declared right after the text it is built from, since it refers to that object by name.
// The accessors only forward to one entry each and hold no state.
constinit HiddenNetlist kFrontNetlist{raw::FB_FRONT_NETLIST};
constinit HiddenNetlist kBackNetlist{raw::FB_BACK_NETLIST};
constinit HiddenText kInput1Net{raw::FB_INPUT_1};
constinit HiddenText kInput2Net{raw::FB_INPUT_2};
constinit HiddenText kSupply1Net{raw::FB_SUPPLY_1};
constinit HiddenText kSupply2Net{raw::FB_SUPPLY_2};
constinit HiddenText kFrontFeedbackNet{raw::FB_FRONT_FEEDBACK};
constinit HiddenText kFrontSwitchesText{raw::FB_FRONT_SWITCHES};
constinit HiddenList kFrontSwitches{kFrontSwitchesText};
constinit HiddenText kFrontPotsText{raw::FB_FRONT_POTS};
constinit HiddenList kFrontPots{kFrontPotsText};
// The stage's two pots and two offsets are separate single names, while the rest of its parts form
// the one list kStageParts.
constinit HiddenText kStagePot1{raw::FB_STAGE_POT_1};
constinit HiddenText kStagePot2{raw::FB_STAGE_POT_2};
constinit HiddenText kStageOffset1{raw::FB_STAGE_OFFSET_1};
constinit HiddenText kStageOffset2{raw::FB_STAGE_OFFSET_2};
constinit HiddenText kStagePartsText{raw::FB_STAGE_PARTS};
constinit HiddenList kStageParts{kStagePartsText};
constinit HiddenText kStageOutputNet{raw::FB_STAGE_OUTPUT};
constinit HiddenText kFrontOutNet{raw::FB_FRONT_OUT};
constinit HiddenText kFrontTapNet{raw::FB_FRONT_TAP};
constinit HiddenText kStageIn1Net{raw::FB_STAGE_IN_1};
constinit HiddenText kStageIn2Net{raw::FB_STAGE_IN_2};
constinit HiddenText kMonitorNet{raw::FB_MONITOR};
// Back board names. Its pot group is a list read the same way as the front's.
constinit HiddenText kBackInput1Net{raw::FB_BACK_INPUT_1};
constinit HiddenText kBackInput2Net{raw::FB_BACK_INPUT_2};
constinit HiddenText kBackTapNet{raw::FB_BACK_TAP};
constinit HiddenText kBackPotsText{raw::FB_BACK_POTS};
constinit HiddenList kBackPots{kBackPotsText};

}  // namespace

// Netlists come back as whole texts. The accessors after them return single names or spans in the
// order their lists hold them.
std::string_view fb_front_netlist() { return kFrontNetlist.text(); }
std::string_view fb_back_netlist() { return kBackNetlist.text(); }
std::string_view fb_input_1_net() { return kInput1Net.text(); }
std::string_view fb_input_2_net() { return kInput2Net.text(); }
std::string_view fb_supply_1_net() { return kSupply1Net.text(); }
std::string_view fb_supply_2_net() { return kSupply2Net.text(); }
std::string_view fb_front_feedback_net() { return kFrontFeedbackNet.text(); }
std::span<const std::string_view> fb_front_switches() { return kFrontSwitches.names(); }
std::span<const std::string_view> fb_front_pots() { return kFrontPots.names(); }
std::string_view fb_stage_pot_1() { return kStagePot1.text(); }
std::string_view fb_stage_pot_2() { return kStagePot2.text(); }
std::string_view fb_stage_offset_1() { return kStageOffset1.text(); }
std::string_view fb_stage_offset_2() { return kStageOffset2.text(); }
std::span<const std::string_view> fb_stage_parts() { return kStageParts.names(); }
std::string_view fb_stage_output_net() { return kStageOutputNet.text(); }
std::string_view fb_front_out_net() { return kFrontOutNet.text(); }
std::string_view fb_front_tap_net() { return kFrontTapNet.text(); }
std::string_view fb_stage_in_1_net() { return kStageIn1Net.text(); }
std::string_view fb_stage_in_2_net() { return kStageIn2Net.text(); }
std::string_view fb_monitor_net() { return kMonitorNet.text(); }
std::string_view fb_back_input_1_net() { return kBackInput1Net.text(); }
std::string_view fb_back_input_2_net() { return kBackInput2Net.text(); }
std::string_view fb_back_tap_net() { return kBackTapNet.text(); }
std::span<const std::string_view> fb_back_pots() { return kBackPots.names(); }

}  // namespace solver::board
