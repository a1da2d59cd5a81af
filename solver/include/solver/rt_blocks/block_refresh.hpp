// New element values into a block whose sub-network keeps its shape (the same-shape step of the
// rebuild in place), with the buffers it works in held by the caller.
//
// The block keeps its solution, histories, capacitor and port currents and its LU plan (re-planned
// only when the Jacobian grew an entry outside the plan); its element list, derived lists and
// flags are rewritten in place. With buffers sized by `RefreshScratch::size_for` and a block built
// for the same shape, a refresh allocates nothing (apart from a re-plan, when the pattern grew).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "solver/elaborate.hpp"
#include "solver/element.hpp"
#include "solver/rt_blocks/block.hpp"
#include "solver/rt_blocks/owned_node.hpp"
#include "solver/rt_blocks/partition.hpp"

namespace solver {

// The working buffers of one block's refresh.
struct RefreshScratch {
    std::vector<double> port_currents;  // the port sources' currents before the refresh
    std::vector<double> jm;             // n·n: the plan check's Jacobian
    std::vector<double> f;              // n: the plan check's residual

    // Sizes every buffer for a block of n unknowns and `ports` ports.
    void size_for(std::uint64_t n, std::size_t ports);
};

// One block's entry of a partition, as the refresh reads it.
struct BlockLists {
    std::span<const Element> elements;         // the sub-network's own elements
    std::span<const CapacitorEntry> capacitors;
    std::span<const PortSpec> ports;
    std::span<const OwnedNode> owned_nodes;
    std::uint64_t n = 0;
};

// The block has the shape the lists describe: the same unknowns, element, companion and port
// counts and the same owned nodes in the same order (element kinds and nodes are not compared).
bool same_shape(const Block& block, const BlockLists& lists) noexcept;

// Refreshes a block of the same shape from the lists. Returns false when the block's reduced
// form cannot be condensed again (the block is then partly refreshed; the caller restores it).
bool refresh_block_values(Block& block, const BlockLists& lists, RefreshScratch& scratch);

// The lists of block i of a partition.
BlockLists block_lists(const Partition& partition, std::size_t i) noexcept;

}  // namespace solver
