// The whole-circuit engine on the real equalizer board, against the block engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "solver/board/board_store.hpp"
#include "solver/board/m11.hpp"
#include "../support/board_circuit_suite.hpp"
#include "solver/dc_start.hpp"
#include "solver/rt/rt_model.hpp"
#include "solver/rt_blocks/block_engine.hpp"

namespace solver::board {
namespace {

constexpr double kRate = 96000.0;
constexpr double kDt = 1.0 / kRate;

class RtModelOnBoard : public testing::BoardCircuitSuite {
   protected:
    static ModelParams params(EqBoardVariant v) { return testing::board_variant_params(v, kRate); }
};

// Same circuit, same trapezoid: the one-system solve and the block partition agree closely on
// the stage outputs (the blocks differ only by their port predictions and tolerances).
TEST_F(RtModelOnBoard, StagesAgreeWithTheBlockEngine) {
    struct Case {
        EqBoardVariant variant;
        std::string_view node;
        bool balanced;
    };
    const Case cases[] = {
        {EqBoardVariant::InputStage, en_node_name(), true},
        {EqBoardVariant::OutputStage, out_plus_node_name(), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.node);
        ModelParams p = params(k.variant);
        // Both engines at the default 100 Ω input (the record's own input: see below).
        p.input_resistance = 100.0;
        auto rt = RtModel::build_trapezoidal(circuit(), p, kDt);
        ASSERT_TRUE(rt) << rt.error();
        auto blocks = BlockEngine::create(circuit(), p, block_descriptors(static_cast<std::uint8_t>(k.variant)), kDt);
        ASSERT_TRUE(blocks) << blocks.error();
        const auto node = blocks->node_index(k.node);
        ASSERT_TRUE(node);
        EXPECT_NEAR(rt->node_voltage(k.node), blocks->x[*node], 1e-4);  // the same DC start

        double worst = 0.0, peak = 0.0;
        for (int s = 0; s < 400; ++s) {
            const double v = 0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * s * kDt);
            ASSERT_TRUE(k.balanced ? rt->step_differential(v) : rt->step_pair(v, 0.0));
            ASSERT_TRUE(k.balanced ? blocks->step_with(0.5 * v, -0.5 * v, {}) : blocks->step_with(v, 0.0, {}));
            worst = std::max(worst, std::abs(rt->node_voltage(k.node) - blocks->x[*node]));
            peak = std::max(peak, std::abs(rt->node_voltage(k.node)));
        }
        EXPECT_GT(peak, 0.1);
        EXPECT_LT(worst, 2e-3 * peak) << worst;
        EXPECT_EQ(rt->holds, 0u);
    }
}

// The output stage as the board's record gives it, with its 0.01 Ω input: both engines drive the
// input through that resistance and agree.
TEST_F(RtModelOnBoard, OutputStageDrivenThroughItsOwnInputResistance) {
    const ModelParams p = params(EqBoardVariant::OutputStage);
    ASSERT_EQ(p.input_resistance, 0.01);
    auto rt = RtModel::build_trapezoidal(circuit(), p, kDt);
    ASSERT_TRUE(rt) << rt.error();
    auto blocks = BlockEngine::create(circuit(), p, block_descriptors(2), kDt);
    ASSERT_TRUE(blocks) << blocks.error();
    const auto node = blocks->node_index(out_plus_node_name());
    ASSERT_TRUE(node);
    double worst = 0.0, peak = 0.0;
    for (int s = 0; s < 400; ++s) {
        const double v = 0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * s * kDt);
        ASSERT_TRUE(rt->step_pair(v, 0.0));
        ASSERT_TRUE(blocks->step_with(v, 0.0, {}));
        worst = std::max(worst, std::abs(rt->node_voltage(out_plus_node_name()) - blocks->x[*node]));
        peak = std::max(peak, std::abs(blocks->x[*node]));
    }
    EXPECT_GT(peak, 0.1);
    EXPECT_LT(worst, 2e-3 * peak) << worst;
}

// A level change keeps the output stage's topology: the plan survives and the state carries on.
TEST_F(RtModelOnBoard, LevelChangeKeepsThePlan) {
    ModelParams p = params(EqBoardVariant::OutputStage);
    auto rt = RtModel::build_trapezoidal(circuit(), p, kDt);
    ASSERT_TRUE(rt) << rt.error();
    for (int s = 0; s < 50; ++s) ASSERT_TRUE(rt->step_pair(0.2, 0.0));
    const auto fingerprint = rt->ws.plan->fingerprint();
    const auto x = rt->x;
    set_level_pot(p, 0.2);
    ASSERT_TRUE(RtModel::from_dc(*rt, circuit(), p));
    EXPECT_EQ(rt->ws.plan->fingerprint(), fingerprint);
    EXPECT_EQ(rt->x, x);
    for (int s = 0; s < 50; ++s) ASSERT_TRUE(rt->step_pair(0.2, 0.0));
    EXPECT_TRUE(rt->is_finite());
    EXPECT_EQ(rt->holds, 0u);
}

// Overdriven into the rails, the engine keeps converging.
TEST_F(RtModelOnBoard, OverdriveStaysFinite) {
    auto rt = RtModel::build_trapezoidal(circuit(), params(EqBoardVariant::InputStage), kDt);
    ASSERT_TRUE(rt) << rt.error();
    double peak = 0.0;
    for (int s = 0; s < 400; ++s) {
        ASSERT_TRUE(rt->step_differential(40.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * s * kDt)));
        peak = std::max(peak, std::abs(rt->node_voltage(en_node_name())));
    }
    EXPECT_TRUE(rt->is_finite());
    EXPECT_LT(peak, 20.0);
    EXPECT_GT(peak, 5.0);
    EXPECT_EQ(rt->steps, 400u);
}

}  // namespace
}  // namespace solver::board
