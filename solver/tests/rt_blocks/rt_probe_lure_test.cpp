// Dead-band op-amps, the Lur'e probe with injection inputs and the front/back probe.
#include <gtest/gtest.h>

#include <memory>

#include "rt_probe_fixtures.hpp"
#include "solver/board/board_store.hpp"
#include "solver/board/block_descriptors.hpp"
#include "solver/board/m11.hpp"
#include "solver/rt_blocks/front_back_probe.hpp"

namespace solver {
namespace {

using namespace engine_test;
using probe_test::EngineSnapshot;

std::size_t companion_count(const BlockEngine& e) { return probe_test::companion_state(e).size(); }

// An inverting amplifier (unit 1 of a quad op-amp, gain −1) drives LV_O; a follower (unit 2)
// copies LV_O to BUF; LV_O feeds an RC ladder to OUT_P and a divider to OUT_N.
testing::FixtureBoard amp_board() {
    testing::FixtureBoard b;
    b.comp("R1", "10k", board::kPartResistor, {{"1", "IN"}, {"2", "M"}})
        .comp("R2", "10k", board::kPartResistor, {{"1", "M"}, {"2", "LV_O"}})
        .comp("U1", "", board::kPartOpAmpQuad,
              {{"3", "GND"}, {"2", "M"}, {"1", "LV_O"}, {"5", "LV_O"}, {"6", "BUF"}, {"7", "BUF"}})
        .comp("R3", "1k", board::kPartResistor, {{"1", "BUF"}, {"2", "OUT_P"}})
        .comp("C1", "100n", board::kPartCapacitor, {{"1", "OUT_P"}, {"2", "GND"}})
        .comp("R4", "1k", board::kPartResistor, {{"1", "OUT_P"}, {"2", "OUT_N"}})
        .comp("R5", "1k", board::kPartResistor, {{"1", "OUT_N"}, {"2", "GND"}})
        .net("AUX");
    return b;
}

ModelParams amp_params(double depth) {
    ModelParams p = params_for();
    p.two_stage_opamps = true;
    p.crossover_depth = depth;
    return p;
}

BlockDesc amp_block() { return desc("F", {"IN", "M", "LV_O", "U1_x1", "BUF", "U1_x7"}); }
BlockDesc ladder_block() { return desc("K", {"OUT_P", "OUT_N"}); }

struct AmpEngine {
    Circuit circuit = amp_board().circuit();
    BlockEngine engine;

    explicit AmpEngine(double depth, std::vector<BlockDesc> descs = {amp_block(), ladder_block()}) {
        auto e = BlockEngine::create(circuit, amp_params(depth), descs, kDt);
        EXPECT_TRUE(e) << e.error();
        if (!e) return;
        engine = std::move(*e);
        for (int k = 0; k < 5; ++k) engine.step(0.1 * k, 0.0);
    }
    std::uint64_t node(const char* net) const { return circuit.nodes.at(net); }
};

TEST(DeadbandOpAmps, ListedOnlyWithADeadBandAndBothNodesOwned) {
    struct Case {
        const char* what;
        double depth;
        std::vector<BlockDesc> descs;
        std::vector<const char*> outs;  // output nets of the listed op-amps, in order
    };
    const std::vector<Case> cases{
        {"both units", 0.5, {amp_block(), ladder_block()}, {"LV_O", "BUF"}},
        {"no dead band", 0.0, {amp_block(), ladder_block()}, {}},
        {"follower output in another block", 0.5,
         {desc("F", {"IN", "M", "LV_O", "U1_x1", "U1_x7"}), desc("K", {"BUF", "OUT_P", "OUT_N"})},
         {"LV_O"}},
    };
    for (const Case& k : cases) {
        AmpEngine f(k.depth, k.descs);
        const auto ops = f.engine.deadband_opamps();
        ASSERT_EQ(ops.size(), k.outs.size()) << k.what;
        for (std::size_t j = 0; j < ops.size(); ++j) {
            const std::string out = k.outs[j];
            EXPECT_EQ(ops[j].out_node, f.node(k.outs[j])) << k.what;
            EXPECT_EQ(ops[j].internal_node, f.node(out == "LV_O" ? "U1_x1" : "U1_x7")) << k.what;
            const auto* op = std::get_if<OpAmp2>(&f.engine.blocks[ops[j].block].mna.elements[ops[j].element]);
            ASSERT_NE(op, nullptr) << k.what;
            EXPECT_EQ(ops[j].gout, op->gout);
            EXPECT_EQ(ops[j].vdb, op->vdb);
            EXPECT_EQ(ops[j].kdb, 0.5);
        }
    }
}

TEST(ProbeLure, StepInputsMatchTheStateProbeAndInjectionsReachTheirOpAmps) {
    AmpEngine f(0.5);
    const auto ops = f.engine.deadband_opamps();
    ASSERT_EQ(ops.size(), 2u);
    // Listed: the inverting unit, a pair beyond the blocks, a resistor, the follower.
    const std::vector<OpAmpRef> refs{{ops[0].block, ops[0].element}, {99, 0}, {0, 0}, {ops[1].block, ops[1].element}};
    ASSERT_FALSE(std::holds_alternative<OpAmp2>(f.engine.blocks[0].mna.elements[0]));
    const std::vector<std::uint64_t> outputs{f.node("LV_O"), f.node("BUF"), f.node("OUT_N")};

    const EngineSnapshot before(f.engine);
    const auto plain = f.engine.probe_states(outputs, 1, 1e-3);
    const auto lure = f.engine.probe_lure(outputs, 1, refs, 1e-3, 1e-8);
    ASSERT_TRUE(plain && lure);
    EXPECT_TRUE(EngineSnapshot(f.engine) == before);
    for (const auto& op : ops) {
        EXPECT_EQ(std::get<OpAmp2>(f.engine.blocks[op.block].mna.elements[op.element]).inj, 0.0);
    }

    ASSERT_EQ(lure->u, 2u + refs.size());
    ASSERT_EQ(lure->n, plain->n);
    EXPECT_EQ(lure->a, plain->a);
    EXPECT_EQ(lure->c, plain->c);
    EXPECT_EQ(lure->x0, plain->x0);
    EXPECT_EQ(lure->y0, plain->y0);
    for (std::size_t r = 0; r < lure->m; ++r) {
        for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(lure->d[r * lure->u + k], plain->d[r * plain->u + k]);
        // The pairs that name no op-amp inject nothing.
        EXPECT_EQ(lure->d[r * lure->u + 3], 0.0);
        EXPECT_EQ(lure->d[r * lure->u + 4], 0.0);
    }
    for (std::size_t j = 0; j < lure->n; ++j) {
        EXPECT_EQ(lure->b[j * lure->u + 3], 0.0);
        EXPECT_EQ(lure->b[j * lure->u + 4], 0.0);
    }
    // A current into an op-amp's output moves that output (against its loop) and, through the
    // follower, BUF; the follower's own injection leaves LV_O alone.
    const std::size_t u = lure->u;
    EXPECT_GT(std::abs(lure->d[0 * u + 2]), 0.0);
    EXPECT_NEAR(lure->d[1 * u + 2], lure->d[0 * u + 2], 2e-2 * std::abs(lure->d[0 * u + 2]));
    EXPECT_GT(std::abs(lure->d[1 * u + 5]), 0.0);
    EXPECT_NEAR(lure->d[0 * u + 5], 0.0, 1e-6 * std::abs(lure->d[1 * u + 5]));
    // The inverting amplifier: gain −1 from input 0 to LV_O (less the part of its step response
    // that one sample does not reach).
    EXPECT_NEAR(lure->d[0 * u + 0], -10000.0 / (10000.0 + kInputOhms), 3e-2);
}

TEST(FrontBackProbe, MeasuresTheNetsAndEveryDeadBandOpAmp) {
    AmpEngine f(0.5);
    const auto nets = front_back_nets();
    ASSERT_EQ(std::string(nets[0]), "LV_O");  // this fixture reuses the board's names
    ASSERT_EQ(std::string(nets[1]), "OUT_P");
    ASSERT_EQ(std::string(nets[2]), "OUT_N");
    const EngineSnapshot before(f.engine);
    const auto fb = front_back_measure(f.engine);
    ASSERT_TRUE(fb) << fb.error();
    EXPECT_TRUE(EngineSnapshot(f.engine) == before);
    const std::size_t k = fb->opamps.size();
    ASSERT_EQ(k, 2u);
    EXPECT_EQ(fb->probe.u, 2u + k);
    EXPECT_EQ(fb->probe.m, 3u + 2u * k);
    const std::vector<const char*> order{"LV_O", "OUT_P", "OUT_N", "LV_O", "U1_x1", "BUF", "U1_x7"};
    ASSERT_EQ(fb->probe.y0.size(), order.size());
    // Outputs after one zero-input step: a zero-input step of the engine itself gives them.
    BlockEngine copy = f.engine.clone();
    copy.step(0.0, 0.0);
    for (std::size_t r = 0; r < order.size(); ++r) EXPECT_EQ(fb->probe.y0[r], copy.x[f.node(order[r])]) << r;
}

TEST(FrontBackProbe, Failures) {
    {
        const Circuit c = chain_board().circuit();
        auto e = BlockEngine::create(c, params_for(), std::vector{desc("A", {"IN", "MID"}), desc("B", {"OUT"})}, kDt);
        ASSERT_TRUE(e) << e.error();
        const auto fb = front_back_measure(*e);
        ASSERT_FALSE(fb);
        EXPECT_EQ(fb.error(), "chýba net LV_O");
    }
    {
        // The ladder, first in the order, reads BUF through a 1 MΩ load before BUF is solved.
        BlockDesc ladder = desc("K", {"OUT_P", "OUT_N"}, false, std::nullopt, {BlockLoad{"OUT_P", 1e6, "BUF"}});
        AmpEngine f(0.5, {ladder, amp_block()});
        ASSERT_FALSE(f.engine.predicted_links().empty());
        const EngineSnapshot before(f.engine);
        const auto fb = front_back_measure(f.engine);
        ASSERT_FALSE(fb);
        EXPECT_EQ(fb.error(), "zadná časť: sonda zlyhala (spätné väzby?)");
        EXPECT_TRUE(EngineSnapshot(f.engine) == before);
    }
}

// The board's output stage, as the plug-in builds it: its nets are there and it probes.
TEST(FrontBackProbe, BoardOutputStage) {
    auto parsed = parse_netlist(board::board_netlist_text());
    ASSERT_TRUE(parsed) << parsed.error();
    const Circuit circuit = number_nodes(std::move(*parsed));
    for (const std::string_view net : front_back_nets()) EXPECT_TRUE(circuit.nodes.contains(std::string(net))) << net;

    constexpr double kRate = 96000.0;
    ModelParams p = board::build_m11_variant(board::EqBoardVariant::OutputStage);
    board::prewarp_capacitors(p, kRate);
    const auto descs = board::block_descriptors(static_cast<std::uint8_t>(board::EqBoardVariant::OutputStage));
    auto e = BlockEngine::new_decimated(circuit, p, descs, 1.0 / kRate, 4);
    ASSERT_TRUE(e) << e.error();
    for (int k = 0; k < 8; ++k) e->step(0.2, 0.0);
    const EngineSnapshot before(*e);
    const auto fb = front_back_measure(*e);
    ASSERT_TRUE(fb) << fb.error();
    EXPECT_TRUE(EngineSnapshot(*e) == before);
    EXPECT_EQ(fb->probe.m, 3u + 2u * fb->opamps.size());
    EXPECT_EQ(fb->probe.u, 2u + fb->opamps.size());
    EXPECT_EQ(fb->probe.n, companion_count(*e));
    // The level amplifier inverts and the balanced outputs are opposite.
    EXPECT_LT(fb->probe.d[0], 0.0);
    EXPECT_LT(fb->probe.d[1 * fb->probe.u] * fb->probe.d[2 * fb->probe.u], 0.0);
}

}  // namespace
}  // namespace solver
