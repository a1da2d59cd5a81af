// Board data: the block-descriptor sets of the three circuit variants, taken from the board's store.
#include "solver/board/descriptor_sets.hpp"

#include "solver/board/block_descriptors.hpp"

namespace solver::board {

std::span<const BlockDesc> input_stage_blocks() { return block_descriptors(0); }
std::span<const BlockDesc> equalizer_blocks() { return block_descriptors(1); }
std::span<const BlockDesc> output_stage_blocks() { return block_descriptors(2); }

}  // namespace solver::board
