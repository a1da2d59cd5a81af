// The hidden names of the front/back board.
#include "board_store_raw.hpp"  // generated at build time from tools/board-data
#include "solver/board/front_back_store.hpp"
#include "solver/board/skryte.hpp"

namespace solver::board {
namespace {

constinit HiddenText kStagePot1{raw::FB_STAGE_POT_1};
constinit HiddenText kStagePot2{raw::FB_STAGE_POT_2};
constinit HiddenText kStageOffset1{raw::FB_STAGE_OFFSET_1};
constinit HiddenText kStageOffset2{raw::FB_STAGE_OFFSET_2};

}  // namespace

std::string_view fb_stage_pot_1() { return kStagePot1.text(); }
std::string_view fb_stage_pot_2() { return kStagePot2.text(); }
std::string_view fb_stage_offset_1() { return kStageOffset1.text(); }
std::string_view fb_stage_offset_2() { return kStageOffset2.text(); }

}  // namespace solver::board
