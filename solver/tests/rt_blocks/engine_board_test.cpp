// The block engine on the real equalizer board: the three variants at 96 kHz, as the plug-in runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "solver/board/board_store.hpp"
#include "solver/board/m11.hpp"
#include "../support/board_circuit_suite.hpp"
#include "solver/dc_start.hpp"
#include "solver/modal/modal_model.hpp"
#include "solver/modal/modal_step.hpp"
#include "solver/rt_blocks/block_engine.hpp"

namespace solver::board {
namespace {

constexpr double kRate = 96000.0;
constexpr double kDt = 1.0 / kRate;
constexpr double kFreq = 1000.0;
constexpr double kAmp = 0.5;  // [V]
constexpr int kSamples = 1000;

class EngineOnBoard : public testing::BoardCircuitSuite {
   protected:

    static ModelParams params(EqBoardVariant v) { return testing::board_variant_params(v, kRate); }

    // The engine of a variant as the plug-in sets it up: decimation 4 at the output, a
    // factor cache of 128 entries and 32 fast iterations on every block.
    static std::expected<BlockEngine, std::string> engine(EqBoardVariant v, const ModelParams& p) {
        const auto descs = block_descriptors(static_cast<std::uint8_t>(v));
        auto e = v == EqBoardVariant::OutputStage ? BlockEngine::new_decimated(circuit(), p, descs, kDt, 4)
                                                  : BlockEngine::create(circuit(), p, descs, kDt);
        if (e) {
            e->set_lu_cache_capacity(128);
            for (Block& b : e->blocks) b.fast_iterations = 32;
        }
        return e;
    }

    // Gain and finiteness of `samples` of the test sine: amplitude by correlation with sine and
    // cosine over the last whole cycles, relative to the input amplitude.
    template <typename Drive, typename Read>
    static double sine_gain(BlockEngine& e, Drive drive, Read read, int samples = kSamples) {
        const int period = static_cast<int>(kRate / kFreq);
        const int from = samples - 5 * period;
        double s = 0.0, c = 0.0;
        for (int k = 0; k < samples; ++k) {
            const double w = 2.0 * M_PI * kFreq * k * kDt;
            drive(e, kAmp * std::sin(w));
            if (!e.is_finite()) {
                ADD_FAILURE() << "not finite at sample " << k;
                return 0.0;
            }
            if (k >= from) {
                s += read(e) * std::sin(w);
                c += read(e) * std::cos(w);
            }
        }
        const double n = 5.0 * period;
        return std::hypot(2.0 * s / n, 2.0 * c / n) / kAmp;
    }

    static double db(double g) { return 20.0 * std::log10(g); }
};

TEST_F(EngineOnBoard, InputStageIsUnityToEn) {
    const auto e0 = engine(EqBoardVariant::InputStage, params(EqBoardVariant::InputStage));
    ASSERT_TRUE(e0) << e0.error();
    BlockEngine e = e0->clone();
    const auto en = e.node_index(en_node_name());
    ASSERT_TRUE(en);
    const double g = sine_gain(
        e, [](BlockEngine& x, double v) { x.step(0.5 * v, -0.5 * v); }, [&](const BlockEngine& x) { return x.x[*en]; });
    EXPECT_NEAR(db(g), 0.0, 0.2) << g;
}

TEST_F(EngineOnBoard, NetworkIsFlatAtMidFaders) {
    const auto e0 = engine(EqBoardVariant::EqNetwork, params(EqBoardVariant::EqNetwork));
    ASSERT_TRUE(e0) << e0.error();
    BlockEngine e = e0->clone();
    const auto sw = e.node_index(sw_node_name());
    ASSERT_TRUE(sw);
    const double g = sine_gain(
        e, [](BlockEngine& x, double v) { x.step(v, 0.0); }, [&](const BlockEngine& x) { return x.x[*sw]; });
    EXPECT_NEAR(db(g), 0.0, 0.3) << g;
}

// Default level: unity; after update_in_place to the pot at 0.2 (level 0.8) the stage keeps
// running and settles on the level curve's +6.55 dB.
TEST_F(EngineOnBoard, OutputStageFollowsTheLevelAfterAnUpdateInPlace) {
    ModelParams p = params(EqBoardVariant::OutputStage);
    auto e = engine(EqBoardVariant::OutputStage, p);
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->decim, 4u);
    const auto plus = e->node_index(out_plus_node_name());
    const auto minus = e->node_index(out_minus_node_name());
    ASSERT_TRUE(plus && minus);
    const auto drive = [](BlockEngine& x, double v) { x.step(v, 0.0); };
    const auto balanced = [&](const BlockEngine& x) { return x.x[*plus] - x.x[*minus]; };
    EXPECT_NEAR(db(sine_gain(*e, drive, balanced)), 0.0, 0.3);

    set_level_pot(p, 0.2);
    const auto updated = e->update_in_place(circuit(), p, block_descriptors(2));
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_NEAR(db(sine_gain(*e, drive, balanced)), 6.55, 0.3);
}

// A level change on an output stage whose factor caches are full of factorisations of the old pot
// values: afterwards no block holds a usable factorisation, and the stage computes what an engine
// built at the new level computes.
TEST_F(EngineOnBoard, LevelChangeLeavesNoFactorisationOfTheOldValues) {
    const ModelParams old_level = params(EqBoardVariant::OutputStage);
    ModelParams new_level = old_level;
    set_level_pot(new_level, 0.2);
    auto fresh = engine(EqBoardVariant::OutputStage, new_level);
    auto e = engine(EqBoardVariant::OutputStage, old_level);
    ASSERT_TRUE(fresh && e);
    if (!e->blocks[0].fast) GTEST_SKIP() << "fast path forbidden in this process";
    // Overdriven at the old level: the op-amps visit several regions, each factorised and cached.
    for (int k = 0; k < 4000; ++k) e->step(20.0 * std::sin(2.0 * M_PI * kFreq * k * kDt), 0.0);
    std::uint64_t cached = 0;
    for (const Block& b : e->blocks) cached += b.cache_filled;
    ASSERT_GT(cached, 2u);
    // Back at the operating point; a copy with its caches emptied shows what the same state and the
    // new values give without any factorisation made before the update.
    e->reset_to_operating_point();
    BlockEngine emptied = e->clone();
    for (Block& b : emptied.blocks) b.set_lu_cache_capacity(b.cache_capacity);
    ASSERT_TRUE(emptied.update_in_place(circuit(), new_level, block_descriptors(2)));

    const auto updated = e->update_in_place(circuit(), new_level, block_descriptors(2));
    ASSERT_TRUE(updated) << updated.error();
    for (const Block& b : e->blocks) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(b.cache_filled, 0u);
        EXPECT_FALSE(b.lists_valid);
        EXPECT_FALSE(b.reuse_ready);
    }

    // Driven into the same regions again (the new level clips at a lower input).
    const auto plus = e->node_index(out_plus_node_name());
    ASSERT_TRUE(plus);
    // The operating points of the two levels differ by the op-amps' offsets times the gain; the
    // difference rings down within the first thousand samples.
    double worst_same = 0.0, worst_fresh = 0.0, peak = 0.0;
    for (int k = 0; k < 4000; ++k) {
        const double v = 10.0 * std::sin(2.0 * M_PI * kFreq * k * kDt);
        for (BlockEngine* x : {&*e, &emptied, &*fresh}) ASSERT_TRUE(x->step(v, 0.0));
        worst_same = std::max(worst_same, std::fabs(e->x[*plus] - emptied.x[*plus]));
        if (k >= 2000) worst_fresh = std::max(worst_fresh, std::fabs(e->x[*plus] - fresh->x[*plus]));
        peak = std::max(peak, std::fabs(fresh->x[*plus]));
    }
    EXPECT_GT(peak, 5.0);
    EXPECT_LE(worst_same, 1e-12 * peak);
    EXPECT_LE(worst_fresh, 1e-6 * peak);
}

// The network's linear model, decomposed into modes, answers a test signal as the engine does.
TEST_F(EngineOnBoard, LinearizedNetworkMatchesTheEngineThroughTheModalModel) {
    auto e = engine(EqBoardVariant::EqNetwork, params(EqBoardVariant::EqNetwork));
    ASSERT_TRUE(e) << e.error();
    const auto sw = e->node_index(sw_node_name());
    ASSERT_TRUE(sw);
    const auto lin = e->linearize(*sw);
    ASSERT_TRUE(lin) << "the equalizer network is all-linear";
    EXPECT_GT(lin->n, 29u);
    auto modal = ModalModel::from_linear(*lin, 1e-9);
    ASSERT_TRUE(modal) << modal.error();
    const ModalCheck check = modal->verify(*lin, 256);
    EXPECT_LE(check.max_difference / std::max(check.max_reference, 1e-9), 1e-3);

    // Deviation from the engine's own zero-input run against the modal model from zero state.
    BlockEngine rest = e->clone();
    modal->clear_state();
    double worst = 0.0, biggest = 0.0;
    for (int k = 0; k < 256; ++k) {
        const double u = 0.3 * std::sin(2.0 * M_PI * 1000.0 * k * kDt) + (k == 10 ? 0.5 : 0.0) +
                         0.2 * std::sin(2.0 * M_PI * 31.5 * k * kDt);
        e->step(u, 0.0);
        rest.step(0.0, 0.0);
        const double deviation = e->x[*sw] - rest.x[*sw];
        const double y = run_modal_sample(*modal, u);
        worst = std::max(worst, std::fabs(y - deviation));
        biggest = std::max(biggest, std::fabs(deviation));
    }
    EXPECT_GT(biggest, 0.1);
    EXPECT_LE(worst, 1e-6 * biggest) << worst << " of " << biggest;
}

// The three variants chained as the plug-in runs them: balanced input into the input stage, en
// (as a deviation from its rest value) through the network's modal core, its output into the
// decimated output stage. At mid faders and the default level the whole board is unity.
TEST_F(EngineOnBoard, ChainedBoardIsUnityAtMidFadersAndDefaultLevel) {
    auto input = engine(EqBoardVariant::InputStage, params(EqBoardVariant::InputStage));
    auto network = engine(EqBoardVariant::EqNetwork, params(EqBoardVariant::EqNetwork));
    auto output = engine(EqBoardVariant::OutputStage, params(EqBoardVariant::OutputStage));
    ASSERT_TRUE(input) << input.error();
    ASSERT_TRUE(network) << network.error();
    ASSERT_TRUE(output) << output.error();
    const auto en = input->node_index(en_node_name());
    const auto sw = network->node_index(sw_node_name());
    const auto plus = output->node_index(out_plus_node_name());
    const auto minus = output->node_index(out_minus_node_name());
    ASSERT_TRUE(en && sw && plus && minus);
    const auto lin = network->linearize(*sw);
    ASSERT_TRUE(lin);
    auto core = ModalModel::from_linear(*lin, 1e-9);
    ASSERT_TRUE(core) << core.error();
    core->clear_state();
    const double en_rest = input->x[*en];
    BlockEngine& in_stage = *input;
    BlockEngine& out_stage = *output;
    const auto chain = [&](BlockEngine& e, double v) {
        in_stage.step(0.5 * v, -0.5 * v);
        e.step(run_modal_sample(*core, in_stage.x[*en] - en_rest), 0.0);
    };
    const double g = sine_gain(out_stage, chain, [&](const BlockEngine& e) { return e.x[*plus] - e.x[*minus]; });
    EXPECT_NEAR(db(g), 0.0, 0.3) << g;
    EXPECT_TRUE(in_stage.is_finite());
}

}  // namespace
}  // namespace solver::board
