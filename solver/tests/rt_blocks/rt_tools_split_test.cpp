// The conductance split of a block's Newton solve: the resistors' part of the Jacobian and the
// residual comes from the prepared matrix, every other element is evaluated as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../support/board_fixture.hpp"
#include "rt_solve_fixtures.hpp"
#include "solver/board/block_descriptors.hpp"
#include "solver/board/m11.hpp"
#include "solver/mna/mna_system.hpp"
#include "solver/rt_blocks/block_engine.hpp"

namespace solver {
namespace {

using testing::built;
using testing::feed;

// Records the Jacobian positions (as the engine switch does) and prepares the split.
void switch_split_on(Block& b) {
    if (b.ws.nz_positions.empty()) eval_mna_sparse(b.mna, b.x, 1.0, b.ws.jm, b.ws.f, b.ws.nz_positions);
    b.split = true;
    b.prepare_split();
}

// Largest magnitude of a vector, at least 1.
double scale_of(const std::vector<double>& v) {
    double s = 1.0;
    for (double x : v) s = std::max(s, std::fabs(x));
    return s;
}

// One small block per device family, each driven through port 0 (and a supply on port 1 where the
// circuit needs one), none on the fast path.
struct SplitCase {
    const char* what;
    std::function<Block()> make;
    std::vector<double> point;  // an iterate away from the build point
    double drive;               // port 0 value at the next step
};

Block diode_clipper() { return testing::clipper_block(0.5, false, true); }

// NPN emitter follower: base = node 1 (port 0), collector = node 2 behind 1 kΩ from the supply on
// port 1, emitter = node 3 with 1 kΩ and 10 nF to ground.
Block bjt_follower() {
    Bjt q;
    q.c = 2;
    q.b = 1;
    q.e = 3;
    q.is_ = 1e-14;
    q.nf = 1.0;
    q.bf = 200.0;
    q.br = 2.0;
    return built(3, {R{1, 0, 1e-6}, R{3, 0, 1e-3}, q}, {CapacitorEntry{3, 0, 10e-9}},
                 {BlockPort{1, 1e-3}, BlockPort{2, 1e-3}}, 0.5, false);
}

// Single-stage op-amp follower into a 10 kΩ ∥ 1 nF load: + = node 1 (port 0), − = out = node 2.
Block opamp_follower() {
    OpAmp op;
    op.p = 1;
    op.m = 2;
    op.o = 2;
    op.gain = 1e5;
    op.vmax = 12.0;
    op.gout = 10.0;
    return built(2, {R{2, 0, 1e-4}, op}, {CapacitorEntry{2, 0, 1e-9}}, {BlockPort{1, 1e-3}}, 0.5, false);
}

// Two-stage op-amp inverting amplifier of gain −10 with input current limit (not linear).
Block opamp2_amplifier() { return testing::amp_block(false); }

std::vector<SplitCase> split_cases() {
    return {
        {"diode clipper", diode_clipper, {0.55, 0.2}, 2.0},
        {"bjt follower", bjt_follower, {1.3, 9.0, 0.62}, 1.5},
        {"single-stage op-amp", opamp_follower, {0.2, 0.19}, 0.5},
        {"two-stage op-amp", opamp2_amplifier, {0.01, 0.002, -0.1}, 0.3},
    };
}

void feed_case(Block& b, double drive) {
    if (b.port_now.size() == 2) {
        feed(b, {drive, 10.0});
    } else {
        feed(b, {drive});
    }
}

TEST(RtToolsSplit, EveryCaseTakesTheSplit) {
    for (const SplitCase& c : split_cases()) {
        SCOPED_TRACE(c.what);
        Block b = c.make();
        ASSERT_FALSE(b.all_linear);
        ASSERT_FALSE(b.fast);
        switch_split_on(b);
        EXPECT_TRUE(b.split && b.split_ready);
        EXPECT_FALSE(b.g_vals.empty());
    }
}

// One Newton solve with the split equals the plain evaluation's within rounding: same Jacobian
// entries and the same step.
TEST(RtToolsSplit, NewtonStepEqualsThePlainEvaluation) {
    for (const SplitCase& c : split_cases()) {
        SCOPED_TRACE(c.what);
        Block plain = c.make();
        Block split = c.make();
        switch_split_on(split);
        for (Block* b : {&plain, &split}) {
            feed_case(*b, c.drive);
            b->x = c.point;
            ASSERT_TRUE(b->newton(true));
        }
        const double fs = scale_of(plain.ws.dx);
        for (std::size_t i = 0; i < plain.ws.dx.size(); ++i) {
            EXPECT_NEAR(split.ws.dx[i], plain.ws.dx[i], 1e-12 * fs) << "dx " << i;
        }
        EXPECT_TRUE(split.split_ready);
    }
}

// The split is live: the prepared conductances, not the resistor elements, enter the solve. A
// matrix doubled behind the block's back must change the step.
TEST(RtToolsSplit, TheSolveReadsThePreparedConductances) {
    for (const SplitCase& c : split_cases()) {
        SCOPED_TRACE(c.what);
        Block plain = c.make();
        Block split = c.make();
        switch_split_on(split);
        for (double& g : split.g_vals) g *= 2.0;
        for (double& g : split.g_at_pattern) g *= 2.0;
        for (Block* b : {&plain, &split}) {
            feed_case(*b, c.drive);
            b->x = c.point;
            ASSERT_TRUE(b->newton(true));
        }
        double diff = 0.0;
        for (std::size_t i = 0; i < plain.ws.dx.size(); ++i) diff = std::max(diff, std::fabs(split.ws.dx[i] - plain.ws.dx[i]));
        EXPECT_GT(diff, 1e-6 * scale_of(plain.ws.dx));
    }
}

// During sub-steps the companions carry a multiple of their conductance, which the prepared matrix
// does not know: the solve then evaluates every element itself.
TEST(RtToolsSplit, SubStepsEvaluateEveryElement) {
    for (const SplitCase& c : split_cases()) {
        SCOPED_TRACE(c.what);
        Block plain = c.make();
        Block split = c.make();
        switch_split_on(split);
        for (double& g : split.g_vals) g *= 2.0;  // would show if the prepared matrix were used
        for (double& g : split.g_at_pattern) g *= 2.0;
        for (Block* b : {&plain, &split}) {
            feed_case(*b, c.drive);
            b->x = c.point;
            b->scale_companions(4);
            ASSERT_TRUE(b->newton(true));
        }
        EXPECT_EQ(split.ws.dx, plain.ws.dx);
    }
}

// Whole steps (with their retries and sub-steps) agree with the plain evaluation over a sine that
// drives every device through its nonlinear range.
TEST(RtToolsSplit, StepsFollowThePlainEvaluation) {
    for (const SplitCase& c : split_cases()) {
        SCOPED_TRACE(c.what);
        Block plain = c.make();
        Block split = c.make();
        switch_split_on(split);
        double worst = 0.0;
        double peak = 0.0;
        for (int k = 0; k < 300; ++k) {
            const double u = 3.0 * c.drive * std::sin(2.0 * M_PI * 1000.0 * k * testing::kDt);
            for (Block* b : {&plain, &split}) {
                feed_case(*b, u);
                b->step(std::numeric_limits<std::uint64_t>::max());
            }
            for (std::size_t i = 0; i < plain.x.size(); ++i) {
                worst = std::max(worst, std::fabs(split.x[i] - plain.x[i]));
                peak = std::max(peak, std::fabs(plain.x[i]));
            }
        }
        EXPECT_LE(worst, 1e-9 * std::max(peak, 1.0));
        EXPECT_TRUE(split.split_ready);
    }
}

// The board's input and output stages with the topology check off (so no block takes the fast
// path): the split is active on every block that is not linear, and a second of the test sine gives
// the plain evaluation's samples within rounding.
TEST(RtToolsSplit, BoardEnginesAgreeWithThePlainEvaluation) {
    constexpr double kRate = 96000.0;
    auto circuit = testing::board_circuit();
    ASSERT_TRUE(circuit) << circuit.error();
    for (const auto variant : {board::EqBoardVariant::InputStage, board::EqBoardVariant::OutputStage}) {
        const bool output = variant == board::EqBoardVariant::OutputStage;
        SCOPED_TRACE(output ? "output stage" : "input stage");
        ModelParams p = testing::board_variant_params(variant, kRate);
        p.sw_topology = false;
        const auto descs = board::block_descriptors(static_cast<std::uint8_t>(variant));
        auto plain = output ? BlockEngine::new_decimated(*circuit, p, descs, 1.0 / kRate, 4)
                            : BlockEngine::create(*circuit, p, descs, 1.0 / kRate);
        ASSERT_TRUE(plain) << plain.error();
        BlockEngine split = plain->clone();
        split.set_conductance_split(true);
        const auto status = split.split_status();
        std::size_t active = 0;
        for (std::size_t i = 0; i < status.size(); ++i) {
            EXPECT_EQ(status[i].active, !split.blocks[i].all_linear) << status[i].name;
            active += status[i].active ? 1 : 0;
        }
        EXPECT_GT(active, 0u);
        double worst = 0.0;
        double peak = 0.0;
        for (int k = 0; k < 4800; ++k) {
            const double v = 2.0 * std::sin(2.0 * M_PI * 1000.0 * k / kRate);
            if (output) {
                ASSERT_TRUE(plain->step(v, 0.0));
                ASSERT_TRUE(split.step(v, 0.0));
            } else {
                ASSERT_TRUE(plain->step(0.5 * v, -0.5 * v));
                ASSERT_TRUE(split.step(0.5 * v, -0.5 * v));
            }
            for (std::size_t i = 0; i < plain->x.size(); ++i) {
                worst = std::max(worst, std::fabs(split.x[i] - plain->x[i]));
                peak = std::max(peak, std::fabs(plain->x[i]));
            }
        }
        EXPECT_LE(worst, 1e-9 * peak);
        const auto after = split.split_status();
        for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].active, status[i].active) << after[i].name;
    }
}

}  // namespace
}  // namespace solver
