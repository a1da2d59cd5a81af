// Board data: block-descriptor sets (empty until the board's store provides them).
#include "solver/board/descriptor_sets.hpp"

namespace solver::board {

std::span<const BlockDesc> input_stage_blocks() { return {}; }
std::span<const BlockDesc> equalizer_blocks() { return {}; }
std::span<const BlockDesc> output_stage_blocks() { return {}; }

}  // namespace solver::board
