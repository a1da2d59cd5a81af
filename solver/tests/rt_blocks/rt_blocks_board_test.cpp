// The equalizer board's three variants partition into blocks that build at their DC operating point.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "solver/board/block_descriptors.hpp"
#include "solver/board/board_store.hpp"
#include "solver/board/m11.hpp"
#include "solver/dc_start.hpp"
#include "solver/mna/dense_lu.hpp"
#include "solver/rt_blocks/block.hpp"
#include "solver/rt_blocks/element_roles.hpp"
#include "solver/rt_blocks/partition.hpp"

namespace solver {
namespace {

using board::EqBoardVariant;

// Each variant runs as its own instance of this suite, but they all share one circuit, which is
// parsed from the board netlist and numbered once per suite rather than once per test.
class RtBlocksBoard : public ::testing::TestWithParam<EqBoardVariant> {
protected:
    // The circuit is built here and freed in TearDownTestSuite. Every variant reads the same node
    // numbering, so descriptor nets and the parameter nets resolve alike across the three
    // instances.
    static void SetUpTestSuite() {
        auto parsed = parse_netlist(board::board_netlist_text());
        ASSERT_TRUE(parsed) << parsed.error();
        circuit_ = new Circuit(number_nodes(std::move(*parsed)));
    }
    static void TearDownTestSuite() {
        delete circuit_;
        circuit_ = nullptr;
    }
    static inline Circuit* circuit_ = nullptr;
};

// Lists the global node numbers of the engine inputs: the two named inputs first, then any extra
// inputs in their listed order. `at` throws if a net name is not in the netlist.
std::vector<std::uint64_t> input_nodes(const Circuit& circuit, const ModelParams& params) {
    std::vector<std::uint64_t> out;
    for (const std::string& name : {params.input1_net, params.input2_net}) out.push_back(circuit.nodes.at(name));
    for (const std::string& name : params.extra_inputs) out.push_back(circuit.nodes.at(name));
    return out;
}

TEST_P(RtBlocksBoard, VariantPartitionsAndEveryBlockBuilds) {
    const Circuit& circuit = *circuit_;
    const double dt = 1.0 / 96000.0;
    ModelParams params = board::build_m11_variant(GetParam());
    // The capacitors are prewarped for the same 96 kHz rate as `dt`, so the DC start and the
    // blocks see the same values.
    board::prewarp_capacitors(params, 96000.0);
    // The variant's enum value selects its descriptor set, one descriptor per block.
    const auto descs = board::block_descriptors(static_cast<std::uint8_t>(GetParam()));

    const auto start = dc_start_transient(circuit, params, dt);
    ASSERT_TRUE(start) << start.error();
    std::vector<double> x_dc(circuit.node_count, 0.0);
    // The DC start's vector leaves out ground, but engine vectors keep ground at index 0. The
    // values are therefore shifted up by one, and x_dc[0] stays at 0 V.
    for (std::size_t k = 1; k < circuit.node_count; ++k) x_dc[k] = start->x[k - 1];

    const auto part = partition_blocks(circuit, params, descs, input_nodes(circuit, params), x_dc);
    ASSERT_TRUE(part) << part.error();
    // The partition yields exactly one block per descriptor.
    ASSERT_EQ(part->node_counts.size(), descs.size());

    std::vector<bool> solved(circuit.node_count, false);
    for (std::size_t b = 0; b < descs.size(); ++b) {
        const std::uint64_t n = part->node_counts[b];
        // Each net named by a descriptor becomes one node owned by that block.
        EXPECT_EQ(part->owned_nodes[b].size(), descs[b].nets.size()) << descs[b].name;
        // Every node field is a local node of the block.
        for (const Element& e : part->elements[b]) {
            // Local nodes run from 0 (ground) to n, so any terminal above n would point outside
            // the block.
            const NodeList terminals = terminal_nodes(e);
            for (Node node : terminals.view()) EXPECT_LE(node, n) << element_text(e);
        }
        for (const auto& cap : part->capacitors[b]) EXPECT_TRUE(cap.a <= n && cap.b <= n);
        // No engine node is solved by two blocks.
        for (const OwnedNode& o : part->owned_nodes[b]) {
            EXPECT_FALSE(solved[o.global]);
            solved[o.global] = true;
        }
        // The block starts at the DC point: its own nodes and its port nodes take their engine values.
        std::vector<double> x0(n, 0.0);
        // Local nodes are 1-based while `x0` has no ground slot, so local node k lands at index
        // k-1.
        for (const OwnedNode& o : part->owned_nodes[b]) x0[o.local - 1] = x_dc[o.global];
        std::vector<BlockPort> ports;
        for (const PortSpec& p : part->ports[b]) {
            // A port tied to an engine node takes that node's DC value, with `p.index` holding its
            // global number. Ports fed by engine inputs keep 0 V.
            if (p.kind == kPortEngineNode) x0[p.node - 1] = x_dc[p.index];
            ports.push_back({p.node, p.g});
        }
        auto block = Block::build(n, part->elements[b], part->capacitors[b], ports, x0, dt,
                                  descs[b].theta.value_or(0.5), params.sw_topology, false);
        ASSERT_TRUE(block) << descs[b].name << ": " << block.error();
        // Building adds one companion per capacitor and one port source per port.
        EXPECT_EQ(block->companions.size(), part->capacitors[b].size());
        EXPECT_EQ(block->port_sources.size(), part->ports[b].size());
        // The residual at the DC point is finite: the start values are usable.
        std::vector<double> jm(n * n, 0.0), f(n, 0.0);
        eval_mna(block->mna, block->x, no_history, 1.0, jm, f);
        for (double v : f) EXPECT_TRUE(std::isfinite(v)) << descs[b].name;
        // And the block, solved on its own with its capacitors carrying no current and its
        // inputs at their DC level (0 V), stays there.
        for (std::size_t k = 0; k < part->ports[b].size(); ++k) {
            // The inputs are held at 0 V, the DC level the start was computed with.
            if (part->ports[b][k].kind == kPortEngineInput) block->port_now[k] = 0.0;
        }
        // A fraction of 1.0 writes the `port_now` values into the port current sources.
        block->interpolate_sources(1.0);
        std::vector<double> x = block->x;
        // Runs 30 plain Newton steps with no convergence test. `f` is negated, `dense_lu`
        // overwrites it with the update that solves J·dx = −f, and the update is added to `x`.
        for (int it = 0; it < 30; ++it) {
            std::fill(jm.begin(), jm.end(), 0.0);
            std::fill(f.begin(), f.end(), 0.0);
            eval_mna(block->mna, x, no_history, 1.0, jm, f);
            for (double& v : f) v = -v;
            ASSERT_TRUE(dense_lu(jm, f, n));
            for (std::size_t i = 0; i < n; ++i) x[i] += f[i];
        }
        double moved = 0.0;
        for (std::size_t i = 0; i < n; ++i) moved = std::max(moved, std::abs(x[i] - x0[i]));
        // The largest drift of any node must stay under 0.5 mV of its DC value.
        EXPECT_LT(moved, 5e-4) << descs[b].name;
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, RtBlocksBoard,
                         ::testing::Values(EqBoardVariant::InputStage, EqBoardVariant::EqNetwork,
                                           EqBoardVariant::OutputStage));

}  // namespace
}  // namespace solver
