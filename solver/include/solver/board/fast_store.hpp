// Accessors of the fast board's hidden names: the record the fast special-case engine reads.
#pragma once

#include <span>

#include "solver/model_params.hpp"
#include "solver/rt_fast/fast_board.hpp"

namespace solver::board {

// The fast board's seven block descriptors: blocks 1–4 the board, blocks 5–7 (slow) its stage.
std::span<const BlockDesc> fast_board_blocks();

// Role nets, stage nodes, stage parts, prewarp capacitors and the descriptor set, made
// once on first use; the record and what it names stay valid for the life of the process.
const rt_fast::FastBoard& fast_board();

}  // namespace solver::board
