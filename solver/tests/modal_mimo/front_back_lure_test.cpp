// The front/back probe turned into a modal Lur'e model.
#include <gtest/gtest.h>

#include <vector>

#include "../rt_blocks/engine_fixtures.hpp"
#include "../rt_blocks/rt_probe_fixtures.hpp"
#include "solver/modal_mimo/front_back_lure.hpp"
#include "solver/rt_blocks/front_back_probe.hpp"

namespace solver {
namespace {

using namespace engine_test;
using probe_test::EngineSnapshot;

// An inverting amplifier drives the first front/back net; a follower copies it to BUF, which
// feeds an RC ladder to the other two nets.
testing::FixtureBoard amp_board() {
    const auto nets = front_back_nets();
    const std::string lv(nets[0]), p(nets[1]), n(nets[2]);
    testing::FixtureBoard b;
    b.comp("R1", "10k", board::kPartResistor, {{"1", "IN"}, {"2", "M"}})
        .comp("R2", "10k", board::kPartResistor, {{"1", "M"}, {"2", lv}})
        .comp("U1", "", board::kPartOpAmpQuad, {{"3", "GND"}, {"2", "M"}, {"1", lv}, {"5", lv}, {"6", "BUF"}, {"7", "BUF"}})
        .comp("R3", "1k", board::kPartResistor, {{"1", "BUF"}, {"2", p}})
        .comp("C1", "100n", board::kPartCapacitor, {{"1", p}, {"2", "GND"}})
        .comp("R4", "1k", board::kPartResistor, {{"1", p}, {"2", n}})
        .comp("R5", "1k", board::kPartResistor, {{"1", n}, {"2", "GND"}})
        .net("AUX");
    return b;
}

std::vector<BlockDesc> amp_blocks() {
    const auto nets = front_back_nets();
    return {desc("F", {"IN", "M", nets[0], "U1_x1", "BUF", "U1_x7"}),
            desc("K", {nets[1], nets[2]})};
}

BlockEngine amp_engine(const Circuit& circuit, double depth) {
    ModelParams params = params_for();
    params.two_stage_opamps = true;
    params.crossover_depth = depth;
    auto e = BlockEngine::create(circuit, params, amp_blocks(), kDt);
    EXPECT_TRUE(e) << e.error();
    for (int k = 0; k < 5; ++k) e->step(0.1 * k, 0.0);
    return std::move(*e);
}

TEST(FrontBackLure, OneChannelPerDeadBandOpAmpAndTheNetsAsOutputs) {
    const Circuit circuit = amp_board().circuit();
    BlockEngine engine = amp_engine(circuit, 0.5);
    const EngineSnapshot before(engine);
    const auto measured = front_back_measure(engine);
    ASSERT_TRUE(measured) << measured.error();
    const auto lure = front_back_probe(engine);
    ASSERT_TRUE(lure) << lure.error();
    EXPECT_TRUE(EngineSnapshot(engine) == before);

    ASSERT_EQ(lure->channel_count, measured->opamps.size());
    ASSERT_EQ(lure->channel_count, 2u);
    EXPECT_EQ(lure->inputs, 2u);
    EXPECT_EQ(lure->outputs, 3u);
    for (std::size_t j = 0; j < 2; ++j) {
        const DeadbandOpAmp& op = measured->opamps[j];
        EXPECT_EQ(lure->channels[j].conductance, op.gout) << j;
        EXPECT_EQ(lure->channels[j].knee, op.vdb) << j;
        EXPECT_EQ(lure->channels[j].depth, op.kdb) << j;
        // The channel input is the op-amp's output minus its internal node voltage.
        const double e_op = measured->probe.y0[3 + 2 * j] - measured->probe.y0[4 + 2 * j];
        EXPECT_EQ(lure->channels[j].e_op, e_op) << j;
    }

    // With zero inputs the model's first sample is the probe's nominal run.
    ModalLure model = *lure;
    std::vector<double> out(3);
    model.step(std::vector<double>{0.0, 0.0}, out);
    for (std::size_t r = 0; r < 3; ++r) EXPECT_NEAR(out[r], measured->probe.y0[r], 1e-12) << r;

    // Held at the engine's last input, the model follows the engine's next step. The engine
    // takes one Newton step per sample where the model solves its dead bands fully, so the
    // two agree closely, not exactly.
    BlockEngine copy = engine.clone();
    copy.step(0.4, 0.0);
    model = *lure;
    const std::vector<double> in{0.4, 0.0};
    model.step(in, out);
    const auto nets = front_back_nets();
    for (std::size_t r = 0; r < 3; ++r) {
        const double expected = copy.x[circuit.nodes.at(std::string(nets[r]))];
        EXPECT_NEAR(out[r], expected, 1e-4 * (1.0 + std::abs(expected))) << r;
    }
}

TEST(FrontBackLure, MeasurementErrorsPassThrough) {
    const Circuit c = chain_board().circuit();
    auto e = BlockEngine::create(c, params_for(), std::vector{desc("A", {"IN", "MID"}), desc("B", {"OUT"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    const auto lure = front_back_probe(*e);
    ASSERT_FALSE(lure);
    EXPECT_EQ(lure.error(), "chýba net " + std::string(front_back_nets()[0]));
}

}  // namespace
}  // namespace solver
