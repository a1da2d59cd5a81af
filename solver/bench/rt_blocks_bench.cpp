// Cost of partitioning the equalizer board, and of the per-sample companion and port updates of a block.
#include <benchmark/benchmark.h>

#include <vector>

#include "solver/board/block_descriptors.hpp"
#include "solver/board/board_store.hpp"
#include "solver/board/m11.hpp"
#include "solver/rt_blocks/block.hpp"
#include "solver/rt_blocks/partition.hpp"

namespace {

using solver::board::EqBoardVariant;

// Inputs of partition_blocks for one board variant: the numbered circuit, the variant's parameter
// record, the input node indices and a DC operating point.
struct BoardSetup {
    solver::Circuit circuit;
    solver::ModelParams params;
    std::vector<std::uint64_t> inputs;
    std::vector<double> x_dc;
};

// Input nodes are collected in a fixed order: input1, then input2, then each extra input in list
// order. Every name is looked up with nodes.at, so the netlist must contain it.
BoardSetup board_setup(EqBoardVariant variant) {
    BoardSetup s{solver::number_nodes(*solver::parse_netlist(solver::board::board_netlist_text())),
                 solver::board::build_m11_variant(variant), {}, {}};
    for (const std::string& name : {s.params.input1_net, s.params.input2_net}) s.inputs.push_back(s.circuit.nodes.at(name));
    for (const std::string& name : s.params.extra_inputs) s.inputs.push_back(s.circuit.nodes.at(name));
    // The DC point has one zero per node, so the partition always starts from an all-zero
    // operating point.
    s.x_dc.assign(s.circuit.node_count, 0.0);
    return s;
}

void BM_PartitionBoardVariant(benchmark::State& state) {
    // Argument 0 is the input stage, 1 the equalizer network and 2 the output stage, matching the
    // index that block_descriptors takes.
    const auto variant = static_cast<EqBoardVariant>(state.range(0));
    const BoardSetup s = board_setup(variant);
    // Setup and descriptors are built once outside the timed loop, so each iteration measures
    // partition_blocks alone.
    const auto descs = solver::board::block_descriptors(static_cast<std::uint8_t>(variant));
    for (auto _ : state) {
        auto part = solver::partition_blocks(s.circuit, s.params, descs, s.inputs, s.x_dc);
        benchmark::DoNotOptimize(part);
    }
}
BENCHMARK(BM_PartitionBoardVariant)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The equalizer network's block (the largest): companion update and port interpolation per sample.
void BM_NetworkBlockCompanionUpdate(benchmark::State& state) {
    const BoardSetup s = board_setup(EqBoardVariant::EqNetwork);
    // Descriptor set 1 holds a single block, so index 0 of each per-block vector of the partition
    // is that block.
    const auto descs = solver::board::block_descriptors(1);
    auto part = solver::partition_blocks(s.circuit, s.params, descs, s.inputs, s.x_dc);
    if (!part) {
        state.SkipWithError(part.error().c_str());
        return;
    }
    std::vector<solver::BlockPort> ports;
    // Keeps only each partition port's node and conductance, which is all a BlockPort carries.
    for (const auto& p : part->ports[0]) ports.push_back({p.node, p.g});
    const std::uint64_t n = part->node_counts[0];
    // The block starts from a zero state and steps at 1/96000 s per sample.
    auto block = solver::Block::build(n, part->elements[0], part->capacitors[0], ports, std::vector<double>(n, 0.0),
                                      1.0 / 96000.0, 0.5, false, false);
    if (!block) {
        state.SkipWithError(block.error().c_str());
        return;
    }
    // Each timed sample interpolates the port sources at the end of the step and accepts it. No
    // solve runs, so only the companion and port updates are measured.
    for (auto _ : state) {
        block->interpolate_sources(1.0);
        block->accept_step();
        benchmark::DoNotOptimize(block->companions.data());
    }
    state.counters["companions"] = static_cast<double>(block->companions.size());
}
BENCHMARK(BM_NetworkBlockCompanionUpdate);

}  // namespace
