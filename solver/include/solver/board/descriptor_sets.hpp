// Board data: the block-descriptor sets of the three circuit variants.
#pragma once

#include <span>

#include "solver/model_params.hpp"

namespace solver::board {

// Each set is made once on first use and stays valid for the life of the process.
std::span<const BlockDesc> input_stage_blocks();  // circuit variant 0: one block
std::span<const BlockDesc> equalizer_blocks();    // variant 1: one block with one load
std::span<const BlockDesc> output_stage_blocks(); // every other variant: two blocks, the second slow

}  // namespace solver::board
