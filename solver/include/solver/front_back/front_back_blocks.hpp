// Block descriptor sets of the front/back board.
#pragma once

#include <span>
#include <string_view>

#include "solver/model_params.hpp"

namespace solver::board {

// Front without the stage's parts: seven blocks, the stage output in the fifth, one 33 kΩ
// load in the fourth.
std::span<const BlockDesc> fb_front_blocks_7();
// The whole front: nine blocks, 470 kΩ and 33 kΩ loads in the fourth, the seventh and
// eighth slow.
std::span<const BlockDesc> fb_front_blocks_9();
// The back: five blocks.
std::span<const BlockDesc> fb_back_blocks_5();
// The front block whose Newton solves start from the last solution.
std::string_view fb_no_predict_block();

}  // namespace solver::board
