// Building one engine block from a partition entry: shared by the engine build and the update.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "solver/rt_blocks/block_engine.hpp"
#include "solver/rt_blocks/partition.hpp"

namespace solver::engine_detail {

// Builds block `b` of a partition from the node voltages x (its lists copied) and completes
// its engine-side fields; the error is Block::build's own text.
std::expected<Block, std::string> build_engine_block(const BlockEngine& engine, const ModelParams& params,
                                                     const BlockDesc& desc, const Partition& partition,
                                                     std::size_t b, std::span<const double> x);

// node_owner, node_slow and slow_nodes from the blocks' owned nodes and slow flags, for an engine
// of `node_count` circuit nodes.
void assign_node_owners(BlockEngine& engine, std::size_t node_count);

}  // namespace solver::engine_detail
