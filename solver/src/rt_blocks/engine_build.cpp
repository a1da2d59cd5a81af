// Building a block engine: DC operating point, input nodes, partition, one block per descriptor.
#include <algorithm>
#include <utility>

#include "engine_blocks.hpp"
#include "solver/dc_start.hpp"
#include "solver/mna/contract.hpp"
#include "solver/rt_blocks/block_engine.hpp"
#include "solver/rt_blocks/partition.hpp"

namespace solver {

// Looks the names up in the order input1_net, input2_net, then each extra input. Index 0 and 1 of
// the result are the two step inputs, and index k + 2 is extra_inputs[k]. The first name missing
// from circuit.nodes stops the lookup and returns the same fixed error text, whichever name it
// was.
std::expected<std::vector<std::uint64_t>, std::string> map_block_nodes(const Circuit& circuit,
                                                                       const ModelParams& params) {
    std::vector<std::uint64_t> nodes;
    nodes.reserve(2 + params.extra_inputs.size());
    auto add = [&](const std::string& name) {
        const auto it = circuit.nodes.find(name);
        if (it == circuit.nodes.end()) return false;
        nodes.push_back(it->second);
        return true;
    };
    if (!add(params.input1_net) || !add(params.input2_net)) return std::unexpected(std::string("model: uzol bloku"));
    for (const std::string& name : params.extra_inputs) {
        if (!add(name)) return std::unexpected(std::string("model: uzol bloku"));
    }
    return nodes;
}

namespace engine_detail {
namespace {

// The initial local solution of block `b` of a partition, read from node-indexed voltages.
std::vector<double> initial_block_solution(const Partition& partition, std::size_t b, std::span<const double> x) {
    // Local node numbers start at 1, with 0 as ground, so local node L sits at x0[L - 1]. Owned
    // nodes and non-input ports read their voltage from x. For those ports, port.index is a global
    // node. Engine-input ports are left at 0.0.
    std::vector<double> x0(partition.node_counts[b], 0.0);
    for (const auto& [global, local] : partition.owned_nodes[b]) x0[local - 1] = x[global];
    for (const PortSpec& port : partition.ports[b]) {
        if (port.kind != kPortEngineInput) x0[port.node - 1] = x[port.index];
    }
    return x0;
}

}  // namespace

std::expected<Block, std::string> build_engine_block(const BlockEngine& engine, const ModelParams& params,
                                                     const BlockDesc& desc, const Partition& partition,
                                                     std::size_t b, std::span<const double> x) {
    // A slow block is solved once per decim samples, so its time step is decim·dt. For example,
    // decim 4 and dt 1e-5 give 4e-5. A theta set on the descriptor overrides the engine's theta.
    const double block_dt = desc.slow ? static_cast<double>(engine.decim) * engine.dt : engine.dt;
    const double block_theta = desc.theta.value_or(engine.theta);
    std::vector<BlockPort> port_pairs;
    port_pairs.reserve(partition.ports[b].size());
    // Block::build gets only the local node and conductance of each port. Each port's kind and
    // index are attached again below, in the same order.
    for (const PortSpec& port : partition.ports[b]) port_pairs.push_back({port.node, port.g});
    auto block = Block::build(partition.node_counts[b], partition.elements[b], partition.capacitors[b],
                              std::move(port_pairs), initial_block_solution(partition, b, x), block_dt, block_theta,
                              params.sw_topology, engine.reduce);
    if (!block) return std::unexpected(block.error());
    block->owned_nodes = partition.owned_nodes[b];
    // After this refill, ports, port_values and the partition's port list line up entry by entry.
    // step_with depends on this, because it writes port_values[k] from ports[k].
    block->ports.clear();
    for (const PortSpec& port : partition.ports[b]) block->ports.push_back(PortLink{port.kind, port.index});
    block->port_values.assign(partition.ports[b].size(), 0.0);
    block->name = desc.name;
    // step_nanos adds up only while engine timing is on, so a fresh block starts from zero.
    block->step_nanos = 0;
    block->slow = desc.slow;
    return block;
}

// If two blocks claim the same global node, the later block wins. Every owned global index must be
// below node_count. solved_nodes and slow_nodes come out in ascending node order. A node is slow
// only if it is owned and its owner block is slow.
void assign_node_owners(BlockEngine& engine, std::size_t node_count) {
    engine.node_owner.assign(node_count, std::nullopt);
    for (std::size_t b = 0; b < engine.blocks.size(); ++b) {
        for (const auto& [global, local] : engine.blocks[b].owned_nodes) engine.node_owner[global] = b;
    }
    // node_slow is a 0/1 flag per node. step_with reads it to choose between the slow and the fast
    // extrapolation.
    engine.node_slow.assign(node_count, 0);
    engine.slow_nodes.clear();
    engine.solved_nodes.clear();
    for (std::size_t k = 0; k < node_count; ++k) {
        if (engine.node_owner[k]) engine.solved_nodes.push_back(k);
        if (!engine.node_owner[k] || !engine.blocks[*engine.node_owner[k]].slow) continue;
        engine.node_slow[k] = 1;
        engine.slow_nodes.push_back(k);
    }
}

}  // namespace engine_detail

std::expected<BlockEngine, std::string> BlockEngine::build(const Circuit& circuit, const ModelParams& params,
                                                           std::span<const BlockDesc> descs, double dt, double theta,
                                                           std::uint64_t decim, bool reduce) {
    // The DC point omits ground, so it holds node_count - 1 values. The copy below shifts it by
    // one, so engine.x is indexed by global node with x[0] = 0.
    auto start = dc_start_transient(circuit, params, dt);
    if (!start) return std::unexpected(start.error());

    BlockEngine engine;
    const std::size_t node_count = circuit.node_count;
    // node_count is tested first so that node_count - 1 cannot wrap around.
    if (node_count == 0 || start->x.size() != node_count - 1) {
        contract_violation("BlockEngine::build: DC point and circuit differ in node count");
    }
    engine.x.assign(node_count, 0.0);
    for (std::size_t k = 1; k < node_count; ++k) engine.x[k] = start->x[k - 1];

    auto inputs = map_block_nodes(circuit, params);
    if (!inputs) return std::unexpected(inputs.error());
    engine.input_nodes = std::move(*inputs);
    engine.x_dc = engine.x;
    // step_with takes counter % decim, so decim is kept at 1 or more to avoid a zero divisor.
    engine.decim = std::max<std::uint64_t>(decim, 1);
    engine.dt = dt;
    engine.theta = theta;
    engine.reduce = reduce;

    // The partition is made from the DC voltages captured in x_dc, before any block has stepped.
    auto partition = partition_blocks(circuit, params, descs, engine.input_nodes, engine.x_dc);
    if (!partition) return std::unexpected(partition.error());

    engine.blocks.reserve(descs.size());
    for (std::size_t b = 0; b < descs.size(); ++b) {
        auto block = engine_detail::build_engine_block(engine, params, descs[b], *partition, b, engine.x);
        // Block errors get the block's name as a prefix, so a failure points to its descriptor.
        if (!block) return std::unexpected("blok " + std::string(descs[b].name) + ": " + block.error());
        engine.blocks.push_back(std::move(*block));
    }

    engine_detail::assign_node_owners(engine, node_count);
    // Every history vector starts at the DC point. The first prediction, 2·x_prev − x_prev2, then
    // gives x itself, and the slow extrapolation has zero slope.
    engine.x_prev = engine.x;
    engine.x_prev2 = engine.x;
    engine.x_slow = engine.x;
    engine.x_slow_prev = engine.x;
    // The name map is copied, so node_index and node_value work without the circuit.
    engine.node_names = circuit.nodes;
    return engine;
}

std::expected<BlockEngine, std::string> BlockEngine::create(const Circuit& circuit, const ModelParams& params,
                                                            std::span<const BlockDesc> descs, double dt) {
    // Plain trapezoid-weighted engine: theta 0.5, no decimation, no reduction.
    return build(circuit, params, descs, dt, 0.5, 1, false);
}

std::expected<BlockEngine, std::string> BlockEngine::new_decimated(const Circuit& circuit, const ModelParams& params,
                                                                   std::span<const BlockDesc> descs, double dt,
                                                                   std::uint64_t c) {
    // Same as create, but with slow blocks solved every c samples. A c of 0 is treated as 1.
    return build(circuit, params, descs, dt, 0.5, std::max<std::uint64_t>(c, 1), false);
}

std::expected<BlockEngine, std::string> BlockEngine::with_theta(const Circuit& circuit, const ModelParams& params,
                                                                std::span<const BlockDesc> descs, double dt,
                                                                double theta) {
    return build(circuit, params, descs, dt, theta, 1, false);
}

std::expected<BlockEngine, std::string> BlockEngine::new_reduced(const Circuit& circuit, const ModelParams& params,
                                                                 std::span<const BlockDesc> descs, double dt,
                                                                 std::uint64_t c) {
    // Decimated like new_decimated, and also passes reduce = true to every Block::build.
    return build(circuit, params, descs, dt, 0.5, std::max<std::uint64_t>(c, 1), true);
}

// linearize and the probes restore the engine from this copy. A field not listed here would come
// back at its default after probing. Blocks go through clone_blocks rather than a plain
// assignment.
BlockEngine BlockEngine::clone() const {
    BlockEngine copy;
    copy.budget = budget;
    copy.blocks = clone_blocks(blocks);
    copy.x = x;
    copy.x_dc = x_dc;
    copy.x_prev = x_prev;
    copy.x_prev2 = x_prev2;
    copy.node_owner = node_owner;
    copy.node_slow = node_slow;
    copy.slow_nodes = slow_nodes;
    copy.solved_nodes = solved_nodes;
    copy.x_slow = x_slow;
    copy.x_slow_prev = x_slow_prev;
    copy.input_nodes = input_nodes;
    copy.node_names = node_names;
    copy.decim = decim;
    copy.dt = dt;
    copy.theta = theta;
    copy.counter = counter;
    copy.budget_tokens = budget_tokens;
    copy.budget_work = budget_work;
    copy.timing = timing;
    copy.predict = predict;
    copy.reduce = reduce;
    return copy;
}

}  // namespace solver
