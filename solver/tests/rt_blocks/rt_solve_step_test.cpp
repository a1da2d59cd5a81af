// The block step: linear blocks, the predictor, the fast iterations, the ladder, work limits and failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "rt_solve_fixtures.hpp"
#include "rt_solve_reference.hpp"

namespace solver {
namespace {

using testing::amp_block;
using testing::clipper_block;
using testing::ClipperReference;
using testing::feed;
using testing::kDt;
using testing::rc_block;

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

double sine(int k, double amplitude, double hz = 1000.0) {
    return amplitude * std::sin(2.0 * std::numbers::pi * hz * kDt * k);
}

TEST(RtSolveStep, RcStepResponseFollowsTheThetaMethodInClosedForm) {
    struct Case {
        double theta;
        bool sw_topology;
    };
    const double r = 1000.0;
    const double c = 1e-6;
    const double g = 1.0 / r;
    const double big_g = g + kGmin;
    for (const Case cs : {Case{0.5, true}, Case{0.5, false}, Case{1.0, true}, Case{1.0, false}}) {
        SCOPED_TRACE(::testing::Message() << "theta " << cs.theta << " topology " << cs.sw_topology);
        Block b = rc_block(r, c, cs.theta, cs.sw_topology);
        ASSERT_TRUE(b.all_linear);
        const double gc = c / (cs.theta * kDt);
        const double v_inf = g / big_g;
        for (int n = 1; n <= 300; ++n) {
            feed(b, {1.0});
            const BlockStepResult res = b.step(kNoLimit);
            ASSERT_TRUE(res.converged);
            EXPECT_EQ(res.work, 0U);  // a linear block's single solve is never counted
            double want;
            if (cs.theta == 1.0) {
                want = v_inf * (1.0 - std::pow(gc / (big_g + gc), n));
            } else {
                const double v1 = g / (big_g + gc);
                want = v_inf + (v1 - v_inf) * std::pow((gc - big_g) / (gc + big_g), n - 1);
            }
            ASSERT_NEAR(b.x[0], want, 1e-12) << "sample " << n;
        }
        EXPECT_EQ(b.ws.iterations, 0U);
        EXPECT_EQ(b.failures, 0U);
        EXPECT_EQ(b.list_solves, b.fast ? 299U : 0U);
        EXPECT_LT(b.last_change, 1e-2);
    }
}

TEST(RtSolveStep, DiodeClipperFollowsTheLongDoubleReference) {
    for (const double theta : {0.5, 1.0}) {
        SCOPED_TRACE(::testing::Message() << "theta " << theta);
        Block b = clipper_block(theta);
        ClipperReference ref(theta);
        double worst = 0.0;
        for (int k = 1; k <= 144; ++k) {  // three periods of 1 kHz, ±3 V into 1 kΩ: clipped near ±0.65 V
            const double u = sine(k, 3.0);
            feed(b, {u});
            const BlockStepResult res = b.step(kNoLimit);
            ASSERT_TRUE(res.converged) << "sample " << k;
            worst = std::max(worst, std::fabs(b.x[0] - static_cast<double>(ref.step(u))));
        }
        // An accepted predictor moved no diode by 2 mV or more: one Newton step from there errs by
        // at most (2 mV)² / (2·nVt) ≈ 7.7e-5 V.
        EXPECT_LT(worst, 1e-4);
        EXPECT_GT(b.quiet_steps, 0U);
        EXPECT_EQ(b.failures, 0U);
        EXPECT_EQ(b.held_steps, 0U);
    }
}

TEST(RtSolveStep, AcceptedPredictorCostsNoWork) {
    Block b = clipper_block(0.5);
    feed(b, {0.01});  // both diodes stay far from conduction
    const std::uint64_t work_before = b.ws.work;
    const BlockStepResult res = b.step(kNoLimit);
    ASSERT_TRUE(res.converged);
    EXPECT_EQ(b.quiet_steps, 1U);
    EXPECT_EQ(b.ws.work, work_before + 2);  // the predictor's solve was counted by the Newton solve
    EXPECT_EQ(res.work, 0U);                // but not charged to the step
    EXPECT_EQ(b.x_prev, std::vector<double>{0.0});
}

// The RC of rc_block plus a diode on a node of its own that stays at 0 V: not linear, always accepted.
Block rc_with_idle_diode() {
    const double g = 1e-3;
    return testing::built(2, {R{1, 0, g}, R{2, 0, 1e-3}, Diode{2, 0, 1e-14, 1.0, {}}}, {CapacitorEntry{1, 0, 1e-6}},
                          {BlockPort{1, g}}, 0.5, false);
}

TEST(RtSolveStep, PredictorCorrectionUpToMaxStepIsAccepted) {
    Block probe = rc_with_idle_diode();
    feed(probe, {5000.0});
    Block b = probe;
    ASSERT_TRUE(probe.newton(true));
    const double largest = std::max(std::fabs(probe.ws.dx[0]), std::fabs(probe.ws.dx[1]));
    ASSERT_GT(largest, 10.0);

    Block at_limit = b;
    at_limit.max_step = largest;
    ASSERT_TRUE(at_limit.step(kNoLimit).converged);
    EXPECT_EQ(at_limit.quiet_steps, 1U);
    EXPECT_EQ(at_limit.fallbacks, 0U);

    Block beyond = b;
    beyond.max_step = std::nextafter(largest, 0.0);
    ASSERT_TRUE(beyond.step(kNoLimit).converged);
    EXPECT_EQ(beyond.quiet_steps, 0U);
    EXPECT_NEAR(beyond.x[0], at_limit.x[0], 1e-9 * std::fabs(at_limit.x[0]));
}

TEST(RtSolveStep, WorkLimitsBelowThreeGrantThreeUnitsFromTheFullSolve) {
    Block start = clipper_block(0.5);
    feed(start, {3.0});  // from rest straight into conduction: the predictor is rejected
    std::vector<Block> runs;
    for (const std::uint64_t limit : {0ULL, 1ULL, 2ULL, 3ULL}) {
        Block b = start;
        const BlockStepResult res = b.step(limit);
        EXPECT_TRUE(res.converged) << "limit " << limit;
        EXPECT_EQ(res.work, 3U) << "limit " << limit;
        EXPECT_EQ(b.ws.work_budget, kNoLimit);  // the budget never outlives the step
        runs.push_back(std::move(b));
    }
    for (const Block& b : runs) {
        EXPECT_EQ(b.x, runs[0].x);
        EXPECT_EQ(b.held, runs[0].held);
        EXPECT_EQ(b.held_steps + b.near_accepts, 1U);
    }
    Block free = start;
    const BlockStepResult res = free.step(kNoLimit);
    ASSERT_TRUE(res.converged);
    EXPECT_GT(res.work, 3U);
    EXPECT_FALSE(free.held);
}

TEST(RtSolveStep, HeldStepKeepsThePreviousPortValues) {
    Block b = clipper_block(0.5);
    feed(b, {0.001});
    ASSERT_TRUE(b.step(kNoLimit).converged);
    const std::vector<double> x_before = b.x;
    const double i_before = b.companions[0].i;
    feed(b, {3.0});
    const BlockStepResult res = b.step(0);
    ASSERT_TRUE(res.converged);
    ASSERT_TRUE(b.held);
    EXPECT_EQ(b.x, x_before);
    EXPECT_EQ(b.companions[0].i, i_before);
    EXPECT_EQ(b.port_now, b.port_before);
    EXPECT_DOUBLE_EQ(std::get<Isrc>(b.mna.elements[b.port_sources[0].elem]).i, 0.001 * 1e-3);
    EXPECT_EQ(b.last_change, std::numeric_limits<double>::infinity());

    // The next unlimited step starts over from the held state and is no longer held.
    feed(b, {3.0});
    ASSERT_TRUE(b.step(kNoLimit).converged);
    EXPECT_FALSE(b.held);
}

TEST(RtSolveStep, GiveUpAcceptsOnlyANearlyConvergedSolve) {
    struct Case {
        double last_step;
        bool allow_accept;
        bool held;
    };
    for (const Case cs : {Case{0.004, true, false}, Case{0.005, true, true}, Case{0.004, false, true},
                          Case{std::numeric_limits<double>::infinity(), true, true}}) {
        SCOPED_TRACE(::testing::Message() << "last step " << cs.last_step << " accept " << cs.allow_accept);
        Block b = clipper_block(0.5);
        feed(b, {2.0});
        b.x_start = b.x;
        b.companion_i_start = {b.companions[0].i};
        b.x[0] = 0.3;  // an unfinished solve
        b.ws.last_step = cs.last_step;
        EXPECT_TRUE(b.give_up(cs.allow_accept));
        EXPECT_EQ(b.held, cs.held);
        EXPECT_EQ(b.held_steps, cs.held ? 1U : 0U);
        EXPECT_EQ(b.near_accepts, cs.held ? 0U : 1U);
        if (cs.held) {
            EXPECT_EQ(b.x[0], 0.0);
            EXPECT_EQ(b.companions[0].i, 0.0);
            EXPECT_EQ(b.port_now, b.port_before);
        } else {
            EXPECT_EQ(b.x[0], 0.3);
            EXPECT_EQ(b.last_change, 0.3);
            EXPECT_NE(b.companions[0].i, 0.0);  // the companion was advanced
        }
    }
}

TEST(RtSolveStep, UnsolvableStepLeavesTheBlockAsItWas) {
    for (const bool no_retry : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "no_retry " << no_retry);
        Block b = clipper_block(0.5);
        ClipperReference ref(0.5);
        for (int k = 1; k <= 10; ++k) {
            feed(b, {sine(k, 3.0)});
            ASSERT_TRUE(b.step(kNoLimit).converged);
        }
        std::get<Diode>(b.mna.elements[1]).is_ = std::numeric_limits<double>::quiet_NaN();
        b.no_retry = no_retry;
        const std::vector<double> x_before = b.x;
        const double i_before = b.companions[0].i;
        feed(b, {sine(11, 3.0)});
        const BlockStepResult res = b.step(kNoLimit);
        EXPECT_FALSE(res.converged);
        EXPECT_EQ(b.x, x_before);
        EXPECT_EQ(b.companions[0].i, i_before);
        const auto& conductance = std::get<R>(b.mna.elements[b.companions[0].isrc - 1]);
        EXPECT_EQ(conductance.g, b.companions[0].g);  // sub-step scaling undone
        EXPECT_EQ(b.failures, 1U);
        EXPECT_EQ(b.fallbacks, 1U);  // counted whether or not the retry runs
        EXPECT_EQ(b.last_change, std::numeric_limits<double>::infinity());
        EXPECT_FALSE(b.held);
    }
}

TEST(RtSolveStep, RetryIsSkippedWithNoRetry) {
    std::uint64_t work[2] = {0, 0};
    for (const bool no_retry : {false, true}) {
        Block b = clipper_block(0.5);
        feed(b, {1.0});
        std::get<Diode>(b.mna.elements[1]).is_ = std::numeric_limits<double>::quiet_NaN();
        b.no_retry = no_retry;
        work[no_retry ? 1 : 0] = b.step(kNoLimit).work;
    }
    // The retry is one line-search call: its first evaluation and one solve.
    EXPECT_EQ(work[0], work[1] + 2);
}

TEST(RtSolveStep, LadderFallsThroughToTheDampedSolveAndKeepsTheTrajectory) {
    Block b = clipper_block(0.5);
    b.newton_limit = 1;  // no full solve or sub-step can converge in one iteration
    ClipperReference ref(0.5);
    double worst = 0.0;
    for (int k = 1; k <= 48; ++k) {
        const double u = k % 8 < 4 ? 4.0 : -4.0;  // square wave: every edge is a hard step
        feed(b, {u});
        ASSERT_TRUE(b.step(kNoLimit).converged) << "sample " << k;
        worst = std::max(worst, std::fabs(b.x[0] - static_cast<double>(ref.step(u))));
    }
    EXPECT_LT(worst, 1e-4);
    EXPECT_GT(b.fallbacks, 0U);
    EXPECT_EQ(b.failures, 0U);
}

TEST(RtSolveStep, SubStepsIntegrateTheSplitStepAndHandBackAFullStepBlock) {
    // Backward Euler, from rest to 20 V in one sample. Iteration limits that make the whole-step
    // solves fail land on a sub-step rung; its result is the step integrated in `parts` pieces
    // with the input interpolated, and the next whole step continues from it.
    struct Case {
        std::uint64_t newton_limit;
        int parts;
    };
    for (const Case cs : {Case{7, 2}, Case{4, 8}}) {
        SCOPED_TRACE(::testing::Message() << "limit " << cs.newton_limit << " parts " << cs.parts);
        Block b = clipper_block(1.0);
        b.newton_limit = cs.newton_limit;
        feed(b, {20.0});
        ASSERT_TRUE(b.step(kNoLimit).converged);
        EXPECT_EQ(b.fallbacks, 1U);
        ClipperReference split(1.0);
        ClipperReference whole(1.0);
        EXPECT_NEAR(b.x[0], static_cast<double>(split.step(20.0, cs.parts)), 1e-5);
        EXPECT_GT(std::fabs(b.x[0] - static_cast<double>(whole.step(20.0))), 1e-3);
        const auto& conductance = std::get<R>(b.mna.elements[b.companions[0].isrc - 1]);
        EXPECT_EQ(conductance.g, b.companions[0].g);  // back to the whole step

        b.newton_limit = 20;
        for (const double u : {20.0, 10.0, -3.0}) {
            feed(b, {u});
            ASSERT_TRUE(b.step(kNoLimit).converged);
            EXPECT_NEAR(b.x[0], static_cast<double>(split.step(u)), 1e-4) << "input " << u;
        }
    }
}

TEST(RtSolveStep, ReducedBlockStepsLikeTheFullBlock) {
    Block full = clipper_block(0.5, false, true);
    Block red = clipper_block(0.5, true, true);
    ASSERT_TRUE(red.reduced.has_value());
    double worst = 0.0;
    for (int k = 1; k <= 96; ++k) {
        const double u = k < 60 ? sine(k, 3.0) : (k % 4 < 2 ? 6.0 : -6.0);
        feed(full, {u});
        feed(red, {u});
        ASSERT_TRUE(full.step(kNoLimit).converged) << "sample " << k;
        ASSERT_TRUE(red.step(kNoLimit).converged) << "sample " << k;
        for (std::size_t i = 0; i < 2; ++i) worst = std::max(worst, std::fabs(full.x[i] - red.x[i]));
    }
    EXPECT_LT(worst, 1e-4);
    EXPECT_EQ(red.failures, 0U);
}

TEST(RtSolveStep, NoiseSourcesDriveTheSolution) {
    for (const bool sw_topology : {true, false}) {
        SCOPED_TRACE(::testing::Message() << "topology " << sw_topology);
        const double g = 1e-3;
        Block b = testing::built(1, {R{1, 0, g}, Noise{1, 0, 1e-18, 0.0}}, {}, {}, 0.5, sw_topology);
        ASSERT_TRUE(b.all_linear);
        b.noise_gain = 1.0;
        double previous = 0.0;
        for (int k = 0; k < 5; ++k) {
            ASSERT_TRUE(b.step(kNoLimit).converged);
            const double current = std::get<Noise>(b.mna.elements[1]).x;
            EXPECT_NE(current, previous);
            EXPECT_NEAR(b.x[0], current / (g + kGmin), 1e-12 * std::fabs(b.x[0]));
            previous = current;
        }
    }
}

TEST(RtSolveStep, FastPathAgreesWithThePlainNewtonThroughClipping) {
    Block fast = amp_block(true);
    if (!fast.fast) GTEST_SKIP() << "fast path forbidden in this process";
    fast.set_lu_cache_capacity(128);
    fast.fast_iterations = 32;
    Block plain = amp_block(false);
    double worst = 0.0;
    for (int k = 1; k <= 192; ++k) {
        const double u = sine(k, 2.0);  // ×(−10): ±20 V asked of a ±10 V output
        feed(fast, {u});
        feed(plain, {u});
        ASSERT_TRUE(fast.step(kNoLimit).converged) << "sample " << k;
        ASSERT_TRUE(plain.step(kNoLimit).converged) << "sample " << k;
        for (std::size_t i = 0; i < 3; ++i) worst = std::max(worst, std::fabs(fast.x[i] - plain.x[i]));
    }
    EXPECT_LT(worst, 1e-4);
    EXPECT_GT(fast.cache_hits, 0U);
    EXPECT_GT(fast.quiet_steps + fast.fast_steps, 150U);
    EXPECT_GT(fast.fast_steps, 0U);  // region changes are walked by the shortened fast steps
    EXPECT_EQ(fast.failures, 0U);
    EXPECT_GT(std::fabs(fast.x[2]), 0.0);
}

// A device that is off when the block is built writes zeros there; once it conducts,
// its Jacobian entries must still be cleared before each evaluation instead of piling up.
TEST(RtSolveStep, DeviceOffAtBuildStillStepsOnceItConducts) {
    for (const bool sw_topology : {false, true}) {
        std::vector<Element> elements{R{1, 0, 1e-3}, R{1, 3, 1e-4}, R{2, 0, 1e-4}, R{3, 0, 1e-3},
                                      testing::amp_opamp(1, 2, 3)};
        // Node 1 at 0.5 V drives the op-amp's input stage hard into its current limit.
        auto built = Block::build(3, std::move(elements), {CapacitorEntry{1, 3, 100e-12}}, {BlockPort{1, 1e-3}},
                                  std::vector<double>{0.5, 0.0, 0.0}, testing::kDt, 0.5, sw_topology, false);
        ASSERT_TRUE(built) << built.error();
        Block block = std::move(*built);
        for (int k = 1; k <= 64; ++k) {
            feed(block, {0.0});
            ASSERT_TRUE(block.step(kNoLimit).converged) << "sample " << k << ", sw_topology " << sw_topology;
        }
        for (std::size_t i = 0; i < 3; ++i) EXPECT_LT(std::fabs(block.x[i]), 1e-3) << i;
    }
}

// A fast iteration is accepted when its largest change is at most max_step, equality included.
// Node 1 is an RC driven through its port from rest (0 V); a two-stage op-amp with both inputs on
// ground (nodes 2, 3) makes the block fast but not linear and never changes its region. With
// max_step half the step's change b (exact in binary): the predictor is refused (|b| > max_step),
// the first fast iteration moves by exactly max_step (factor 1/2), and the second one's change is
// exactly b − b/2 = max_step: taken at once. One ulp less makes it a third iteration.
TEST(RtSolveStep, FastIterationOfExactlyMaxStepIsAccepted) {
    OpAmp2 idle = testing::amp_opamp(0, 2, 3);
    std::vector<Element> elements{R{1, 0, 1e-3}, R{2, 0, 1e-4}, R{3, 0, 1e-3}, idle};
    Block rest = testing::built(3, std::move(elements), {CapacitorEntry{1, 0, 1e-6}}, {BlockPort{1, 1e-3}}, 0.5, true);
    if (!rest.fast) GTEST_SKIP() << "fast path forbidden in this process";
    ASSERT_FALSE(rest.all_linear);
    rest.fast_iterations = 32;
    feed(rest, {0.0});
    rest.step(std::numeric_limits<std::uint64_t>::max());  // makes the held factorisation at rest
    ASSERT_TRUE(rest.lists_valid);
    ASSERT_EQ(rest.x, (std::vector<double>{0.0, 0.0, 0.0}));

    // The step's whole change, as a list solve gives it.
    Block probe = rest;
    feed(probe, {1.0});
    ASSERT_TRUE(probe.newton(false));
    const double b = probe.ws.dx[0];
    ASSERT_GT(b, 0.0);

    struct Case {
        const char* what;
        double max_step;
        std::uint64_t list_solves;  // predictor and fast iterations
    };
    const Case cases[] = {
        {"largest change equal to max_step", 0.5 * b, 3},
        {"one ulp above max_step", std::nextafter(0.5 * b, 0.0), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Block blk = rest;
        blk.max_step = c.max_step;
        const std::uint64_t solves = blk.list_solves;
        feed(blk, {1.0});
        const BlockStepResult r = blk.step(std::numeric_limits<std::uint64_t>::max());
        EXPECT_TRUE(r.converged);
        EXPECT_EQ(blk.fast_steps, rest.fast_steps + 1);
        EXPECT_EQ(blk.quiet_steps, rest.quiet_steps);  // the predictor was refused
        EXPECT_EQ(blk.list_solves - solves, c.list_solves);
        EXPECT_NEAR(blk.x[0], b, 1e-15);
    }
}

}  // namespace
}  // namespace solver
