// Partition of an elaborated circuit into per-block sub-networks, one per block descriptor.
//
// Coupling is one-way: an element whose driven nodes lie in two blocks belongs to the
// later block, the earlier block's node becomes a port of the later block, and the
// earlier block does not see that load.
#pragma once

#include <cstdint>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "solver/circuit.hpp"
#include "solver/elaborate.hpp"
#include "solver/element.hpp"
#include "solver/model_params.hpp"
#include "solver/rt_blocks/owned_node.hpp"

namespace solver {

// A value a block reads from outside: a Norton source of conductance g at local node `node`.
struct PortSpec {
    std::uint64_t node = 0;               // local node (1-based) the port drives
    double g = 0.0;                       // source conductance [S]
    std::uint8_t kind = kPortEngineInput;  // kPortEngineInput or kPortEngineNode
    std::uint64_t index = 0;              // engine input position, or engine node number

    friend bool operator==(const PortSpec&, const PortSpec&) = default;
};

// Conductance of the port resistor the partition adds for a port on an engine node [S].
inline constexpr double kPortConductance = 100.0;

// Five parallel arrays, one entry per descriptor, in descriptor order.
struct Partition {
    std::vector<std::vector<Element>> elements;            // local node numbers
    std::vector<std::vector<CapacitorEntry>> capacitors;   // local node numbers
    std::vector<std::vector<PortSpec>> ports;
    std::vector<std::uint64_t> node_counts;                // n per block
    std::vector<std::vector<OwnedNode>> owned_nodes;
};

// The working tables one partition call keeps: net owners, supply flags, node names.
struct OwnerTables {
    std::vector<std::optional<std::size_t>> owner;  // node-indexed: the block that lists the net
    std::vector<bool> supply;                       // node-indexed: a supply net
    std::vector<std::string> names;                 // node-indexed: a key of the node-name map ("" when none)
    std::span<const BlockDesc> descriptors;
};

// The block an element (or capacitor) belongs to: the latest owner among its driven nodes;
// none when it drives no block node; an error when it drives nodes that no block solves
// while touching a block. `description` names the element and is called only for a message.
std::expected<std::optional<std::size_t>, std::string> block_of_element(
    const OwnerTables& tables, std::span<const Node> driven, std::span<const Node> terminals,
    const std::function<std::string()>& description);

std::expected<Partition, std::string> partition_blocks(const Circuit& circuit, const ModelParams& params,
                                                       std::span<const BlockDesc> descriptors,
                                                       std::span<const std::uint64_t> input_nodes,
                                                       std::span<const double> x_dc);

// Removes parts that cannot influence the solved values (dangling resistors and capacitors,
// optionally pairs of equal series diodes) and renumbers the block; returns the new n.
std::uint64_t simplify_block(std::vector<Element>& elements, std::vector<CapacitorEntry>& capacitors,
                             std::vector<PortSpec>& ports, std::vector<OwnedNode>& owned, std::uint64_t n,
                             bool merge);

}  // namespace solver
