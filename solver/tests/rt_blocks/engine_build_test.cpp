// Building a block engine: operating point, node tables, per-block settings and the failure texts.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_fixtures.hpp"
#include "solver/dc_start.hpp"

namespace solver {
namespace {

using namespace engine_test;

// Builds the chain board as two blocks with VP held at 10 V. A owns IN and MID, and B owns OUT, so
// the supply, the divider and AUX are left outside every block.
TEST(EngineBuild, StandsAtTheOperatingPointWithItsTables) {
    const Circuit c = chain_board().circuit();
    const ModelParams p = params_for({{"VP", 10.0}});
    const std::vector<BlockDesc> descs{desc("A", {"IN", "MID"}), desc("B", {"OUT"})};
    auto e = BlockEngine::create(c, p, descs, kDt);
    ASSERT_TRUE(e) << e.error();

    // x is the DC start's solution, slot 0 ground; every history equals it.
    const auto start = dc_start_transient(c, p, kDt);
    ASSERT_TRUE(start);
    // x has one slot per circuit node, with ground in slot 0. The DC start's solution leaves
    // ground out, so engine slot k matches start->x[k - 1].
    ASSERT_EQ(e->x.size(), c.node_count);
    EXPECT_EQ(e->x[0], 0.0);
    for (std::size_t k = 1; k < c.node_count; ++k) EXPECT_EQ(e->x[k], start->x[k - 1]) << k;
    // Before any step, all five history vectors (previous, second previous, DC, slow and previous
    // slow) hold exactly the operating point.
    for (const auto* v : {&e->x_dc, &e->x_prev, &e->x_prev2, &e->x_slow, &e->x_slow_prev}) EXPECT_EQ(*v, e->x);
    // R3 and R4 are equal 10k resistors, so DIV sits at half of VP: 10 V · 10k / 20k = 5 V.
    EXPECT_NEAR(at(*e, c, "DIV"), 5.0, 1e-3);

    // Owners: IN, MID → block 0, OUT → block 1; the supply, the divider and AUX have none.
    const Node in = c.nodes.at("IN"), mid = c.nodes.at("MID"), out = c.nodes.at("OUT");
    EXPECT_EQ(e->node_owner[in], 0u);
    EXPECT_EQ(e->node_owner[mid], 0u);
    EXPECT_EQ(e->node_owner[out], 1u);
    // An unowned net has an empty node_owner entry and a node_slow of 0. Ground counts as unowned
    // too.
    for (const char* free_net : {"VP", "DIV", "AUX", "GND"}) {
        EXPECT_FALSE(e->node_owner[c.nodes.at(free_net)]) << free_net;
        EXPECT_EQ(e->node_slow[c.nodes.at(free_net)], 0) << free_net;
    }
    EXPECT_TRUE(e->slow_nodes.empty());
    // input_nodes lists input1 (IN) and then input2 (AUX), whether or not a block owns them.
    EXPECT_EQ(e->input_nodes, (std::vector<std::uint64_t>{in, c.nodes.at("AUX")}));

    // Engine-side block fields: owned nodes in net order, ports with their sources, names.
    ASSERT_EQ(e->blocks.size(), 2u);
    // Each owned node is paired with a block-local slot. The slots count from 1 in the block's net
    // order, so A maps IN to 1 and MID to 2, and B maps OUT to 1.
    EXPECT_EQ(e->blocks[0].owned_nodes, (std::vector<OwnedNode>{{in, 1}, {mid, 2}}));
    EXPECT_EQ(e->blocks[1].owned_nodes, (std::vector<OwnedNode>{{out, 1}}));
    ASSERT_EQ(e->blocks[0].ports.size(), 1u);
    EXPECT_EQ(e->blocks[0].ports[0].kind, kPortEngineInput);
    EXPECT_EQ(e->blocks[0].ports[0].index, 0u);
    // R2 joins MID to OUT, so B needs MID from outside itself. Its single port therefore reads
    // engine node MID, and its value starts at 0.0, not at MID's operating-point voltage.
    ASSERT_EQ(e->blocks[1].ports.size(), 1u);  // MID, read from the earlier block
    EXPECT_EQ(e->blocks[1].ports[0].kind, kPortEngineNode);
    EXPECT_EQ(e->blocks[1].ports[0].index, mid);
    EXPECT_EQ(e->blocks[1].port_values, std::vector<double>{0.0});
    EXPECT_EQ(e->blocks[0].name, "A");
    EXPECT_EQ(e->blocks[1].name, "B");
    EXPECT_EQ(e->node_names, c.nodes);
    // A fresh engine has a step counter of 0, prediction switched on, and timing and budget
    // switched off.
    EXPECT_EQ(e->counter, 0u);
    EXPECT_TRUE(e->predict);
    EXPECT_FALSE(e->timing);
    EXPECT_FALSE(e->budget);
    // Each block sits at its share of the operating point.
    EXPECT_EQ(e->blocks[1].x, (std::vector<double>{e->x[out], e->x[mid]}));
}

TEST(EngineBuild, DecimationThetaAndSlowStep) {
    const Circuit c = chain_board().circuit();
    const ModelParams p = params_for();
    struct Case {
        const char* what;
        std::expected<BlockEngine, std::string> engine;
        std::uint64_t decim;
        double theta_a;  // block A: no override
        double dt_b;     // block B: slow, theta override 0.7
    };
    // B is slow and overrides theta with 0.7. A keeps the engine's theta.
    const std::vector<BlockDesc> descs{desc("A", {"IN", "MID"}), desc("B", {"OUT"}, true, 0.7)};
    // Each case lists its expected decimation, A's theta and B's step. For example, "decimated 4"
    // makes slow B step 4 · kDt = 4/48000 s while A stays at kDt, and with_theta sets 1.0 for A
    // only.
    Case cases[] = {
        {"create", BlockEngine::create(c, p, descs, kDt), 1, 0.5, kDt},
        {"decimated 0", BlockEngine::new_decimated(c, p, descs, kDt, 0), 1, 0.5, kDt},
        {"decimated 4", BlockEngine::new_decimated(c, p, descs, kDt, 4), 4, 0.5, 4 * kDt},
        {"theta 1", BlockEngine::with_theta(c, p, descs, kDt, 1.0), 1, 1.0, kDt},
        // A decimation of 0 would leave no step phase: the build takes it as 1.
        {"build with decimation 0", BlockEngine::build(c, p, descs, kDt, 0.5, 0, false), 1, 0.5, kDt},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(k.engine) << k.engine.error();
        const BlockEngine& e = *k.engine;
        EXPECT_EQ(e.decim, k.decim);
        EXPECT_EQ(e.blocks[0].theta, k.theta_a);
        EXPECT_EQ(e.blocks[0].dt, kDt);
        // B's own override of 0.7 wins over every engine-wide theta, including with_theta's 1.0.
        EXPECT_EQ(e.blocks[1].theta, 0.7);
        EXPECT_DOUBLE_EQ(e.blocks[1].dt, k.dt_b);
        EXPECT_TRUE(e.blocks[1].slow);
        // The slow block's node is listed whatever the decimation.
        EXPECT_EQ(e.slow_nodes, std::vector<std::uint64_t>{c.nodes.at("OUT")});
        EXPECT_EQ(e.node_slow[c.nodes.at("OUT")], 1);
        EXPECT_EQ(e.node_slow[c.nodes.at("MID")], 0);
        // The slow block runs on the first step whatever the decimation.
        BlockEngine stepped = e.clone();
        EXPECT_TRUE(stepped.step(1.0, 0.0));
        EXPECT_EQ(stepped.x_slow[c.nodes.at("OUT")], stepped.x[c.nodes.at("OUT")]);
    }
}

TEST(EngineBuild, NoDescriptorsGivesAnEngineWithoutBlocks) {
    const Circuit c = rc_board().circuit();
    // Passing an empty descriptor list still builds an engine on the RC board.
    auto e = BlockEngine::create(c, params_for(), {}, kDt);
    ASSERT_TRUE(e) << e.error();
    EXPECT_TRUE(e->blocks.empty());
    EXPECT_TRUE(e->slow_nodes.empty());
    for (const auto& owner : e->node_owner) EXPECT_FALSE(owner);
    // Both inputs are listed although no block holds them.
    EXPECT_EQ(e->input_nodes, (std::vector<std::uint64_t>{c.nodes.at("IN"), c.nodes.at("AUX")}));
    // With no blocks, step returns true and leaves x bit-identical, even with both inputs driven.
    const auto before = e->x;
    EXPECT_TRUE(e->step(1.0, -1.0));
    EXPECT_EQ(e->x, before);
}

TEST(EngineBuild, FailureTexts) {
    const Circuit c = chain_board().circuit();
    ModelParams no_extra = params_for();
    // NOWHERE is not a net of the circuit. One unknown extra input fails the whole build, even
    // though MID exists.
    no_extra.extra_inputs = {"MID", "NOWHERE"};
    ModelParams no_in1 = params_for();
    no_in1.input1_net = "NOWHERE";
    ModelParams topology = params_for();
    topology.sw_topology = true;
    const std::vector<BlockDesc> two{desc("A", {"IN", "MID"}), desc("B", {"OUT"})};
    // MID is listed in both A and B. The error text names the net and both blocks in the order
    // they were given.
    const std::vector<BlockDesc> twice{desc("A", {"IN", "MID"}), desc("B", {"OUT", "MID"})};
    struct Case {
        const char* what;
        std::expected<BlockEngine, std::string> engine;
        std::string text;
    };
    Case cases[] = {
        {"extra input", BlockEngine::create(c, no_extra, two, kDt), "model: uzol bloku"},
        {"first input", BlockEngine::create(c, no_in1, two, kDt), "model: vstup 1"},
        {"net in two blocks", BlockEngine::create(c, params_for(), twice, kDt), "net MID je v bloku A aj B"},
        {"reduction with the topology check", BlockEngine::new_reduced(c, topology, two, kDt, 1),
         "blok A: redukcia bloku nejde spolu s kontrolou topológie (`sw_topology`)"},
    };
    // Every case must fail, and the error string is compared exactly.
    for (auto& k : cases) {
        ASSERT_FALSE(k.engine) << k.what;
        EXPECT_EQ(k.engine.error(), k.text) << k.what;
    }
}

TEST(EngineBuild, MapBlockNodesListsInputsThenExtras) {
    const Circuit c = chain_board().circuit();
    ModelParams p = params_for();
    p.extra_inputs = {"DIV", "OUT"};
    // The result is input1, then input2, then the extra inputs in the order they are listed. DIV
    // and OUT are accepted here as extras.
    const auto nodes = map_block_nodes(c, p);
    ASSERT_TRUE(nodes);
    EXPECT_EQ(*nodes, (std::vector<std::uint64_t>{c.nodes.at("IN"), c.nodes.at("AUX"), c.nodes.at("DIV"),
                                                  c.nodes.at("OUT")}));
    // An unknown input2 yields the same text as an unknown extra input.
    p.input2_net = "NOWHERE";
    EXPECT_EQ(map_block_nodes(c, p).error(), "model: uzol bloku");
}

}  // namespace
}  // namespace solver
