// The hidden names of the inductor board.
#include "board_store_raw.hpp"  // generated at build time from tools/board-data
#include "solver/board/inductor_store.hpp"
#include "solver/board/skryte.hpp"

namespace solver::board {
namespace {

// Exposes the inductor board's scrambled names. Single nets, a switch and one part's net and
// reference are HiddenText entries, and five name groups are HiddenList entries built over their
// texts. Each accessor forwards to exactly one entry.
constinit HiddenText kInput{raw::IND_INPUT};
constinit HiddenText kOutput{raw::IND_OUTPUT};
constinit HiddenText kSwitch{raw::IND_SWITCH};
constinit HiddenText kPartNet{raw::M_PART_NET};
constinit HiddenText kPartRef{raw::M_PART_REF};
constinit HiddenText kPots1Text{raw::IND_POTS_1};
constinit HiddenText kPots2Text{raw::IND_POTS_2};
constinit HiddenText kSevenText{raw::IND_SEVEN_POTS};
constinit HiddenText kTerminatedText{raw::IND_TERMINATED};
constinit HiddenText kLeftOutText{raw::IND_LEFT_OUT};

// Each list refers to the text declared above it, so the texts come first. The lists are what the
// accessors hand out as spans.
constinit HiddenList kPots1{kPots1Text};
constinit HiddenList kPots2{kPots2Text};
constinit HiddenList kSeven{kSevenText};
constinit HiddenList kTerminated{kTerminatedText};
constinit HiddenList kLeftOut{kLeftOutText};

}  // namespace

std::string_view inductor_input_net() { return kInput.text(); }
std::string_view inductor_output_net() { return kOutput.text(); }
std::span<const std::string_view> inductor_pot_list_1() { return kPots1.names(); }
std::span<const std::string_view> inductor_pot_list_2() { return kPots2.names(); }
std::span<const std::string_view> inductor_seven_pots() { return kSeven.names(); }
std::string_view inductor_switch_name() { return kSwitch.text(); }
std::span<const std::string_view> inductor_terminated_refs() { return kTerminated.names(); }
std::span<const std::string_view> inductor_left_out_refs() { return kLeftOut.names(); }
// The m_part net and reference are two separate single texts, not a list.
std::string_view m_part_net_name() { return kPartNet.text(); }
std::string_view m_part_ref_name() { return kPartRef.text(); }

}  // namespace solver::board
