// The hybrid engine: build, extrapolation per phase, perturbation, residual, reset, update, prewarp.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "fast_board_fixture.hpp"
#include "solver/rt_fast/rt_fast_model.hpp"
#include "test_support/allocation_counter.hpp"

namespace solver::rt_fast {
namespace {

using test::fast_board;
using test::fast_circuit;
using test::fast_params;

constexpr double kFs = 96000.0;

ModelParams warped() {
    ModelParams p = fast_params();
    prewarp_fast_caps(p, kFs);
    return p;
}

RtFastModel build(std::uint64_t decim) {
    auto m = RtFastModel::build(fast_circuit(), warped(), 1.0 / kFs, decim);
    EXPECT_TRUE(m) << m.error();
    return std::move(*m);
}

double drive(std::uint64_t k) { return 2.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(k) / kFs); }

// The value the output block's port on the stage output was fed in the last step.
double seen_at_out(const RtFastModel& m) {
    const Block& b = m.engine.blocks[2];
    for (std::size_t j = 0; j < b.ports.size(); ++j) {
        if (b.ports[j].kind == kPortEngineNode && b.ports[j].index == m.n_out) return b.port_values[j];
    }
    ADD_FAILURE() << "no port on the stage output";
    return NAN;
}

TEST(RtFastModel, BuildWritesTheSettledStageIntoTheEngine) {
    RtFastModel m = build(1);
    EXPECT_EQ(m.engine.blocks.size(), 4u);
    EXPECT_EQ(m.stage.x0, m.engine.x[m.n_in]);
    EXPECT_EQ(m.engine.x[m.n_clip], m.stage.v_clip);
    EXPECT_EQ(m.engine.x[m.n_shift], m.stage.v_shift);
    EXPECT_EQ(m.engine.x[m.n_sum], m.stage.v_sum);
    EXPECT_EQ(m.engine.x[m.n_half], m.stage.v_half);
    EXPECT_EQ(m.engine.x[m.n_out], m.stage.out);
    EXPECT_EQ(m.engine.x[m.n_rect], m.stage.v_rect);
    EXPECT_EQ(m.out_cur, m.out_prev);
    EXPECT_EQ(m.stage.delta, 0.0);
    // The stage's own parts are gone from the engine's blocks: the stage output is unowned.
    EXPECT_FALSE(m.engine.node_owner[m.n_out].has_value());
    // At rest the summing amplifier sits near −6 V and the half-wave diode conducts.
    EXPECT_NEAR(m.stage.v_sum, -6.0, 0.05);
    EXPECT_LT(m.stage.v_half, -5.0);
}

TEST(RtFastModel, DecimationZeroRunsTheStageEverySample) {
    RtFastModel m = build(0);
    EXPECT_EQ(m.engine.decim, 1u);
    EXPECT_DOUBLE_EQ(m.stage.dt, 1.0 / kFs);
    for (std::uint64_t k = 0; k < 8; ++k) {
        const double before = m.stage.out;
        m.step_diff(drive(k + 20));
        EXPECT_NE(m.stage.out, before) << k;  // a stage update on every sample
    }
}

TEST(RtFastModel, EngineSeesTheStageOutputExtrapolatedPerPhase) {
    const std::uint64_t d = 4;
    RtFastModel m = build(d);
    EXPECT_DOUBLE_EQ(m.stage.dt, d / kFs);
    for (std::uint64_t k = 0; k < 64; ++k) {
        const std::uint64_t e = m.engine.counter % d;
        const double cur = m.out_cur, prev = m.out_prev;
        const double expected = e == 0 ? 2.0 * cur - prev : cur + (cur - prev) * static_cast<double>(e) / d;
        if (k == 0) {
            EXPECT_EQ(cur, prev);  // flat right after the build
        }
        const double out_before = m.stage.out;
        m.step_diff(drive(k));
        EXPECT_DOUBLE_EQ(seen_at_out(m), expected) << "sample " << k << " phase " << e;
        // The stage advances only on phase 0.
        if (e != 0) {
            EXPECT_EQ(m.stage.out, out_before) << k;
        }
        EXPECT_EQ(m.engine.x[m.n_out], m.stage.out);  // written back every sample
    }
}

TEST(RtFastModel, PerturbingTheClipperNodeMarksTheResidualUntilTheNextUpdate) {
    RtFastModel m = build(2);
    for (std::uint64_t k = 0; k < 10; ++k) m.step_diff(drive(k));
    EXPECT_TRUE(std::isfinite(m.max_residual()));
    const double y_couple = m.stage.y_couple, out = m.stage.out, clip = m.stage.v_clip;
    m.perturb_node(m.n_clip, 0.05);
    EXPECT_EQ(m.max_residual(), std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(m.stage.v_clip, clip + 0.05);
    EXPECT_DOUBLE_EQ(m.engine.x[m.n_clip], clip + 0.05);
    EXPECT_DOUBLE_EQ(m.stage.v_shift, m.stage.params.v_off_shift + clip + 0.05);
    EXPECT_EQ(m.stage.y_couple, y_couple);  // coupling network and output untouched
    EXPECT_EQ(m.stage.out, out);
    EXPECT_DOUBLE_EQ(m.stage.i_clip, m.stage.clip_current(m.stage.v_clip).i);
    // Phase 1 of 2: no stage update yet, the mark stays.
    ASSERT_EQ(m.engine.counter % 2, 0u);
    m.step_diff(drive(10));
    EXPECT_TRUE(std::isfinite(m.max_residual()));  // that step was phase 0: the stage updated
    m.step_diff(drive(11));
    m.perturb_node(m.n_clip, 0.01);
    m.step_diff(drive(12));  // phase 0 again
    EXPECT_TRUE(std::isfinite(m.max_residual()));

    // Any other node goes to the block engine; the stage is left alone.
    const FastStage before = m.stage;
    const std::uint64_t n_out_amp = *m.engine.node_index("OUT");
    const double v = m.engine.x[n_out_amp];
    m.perturb_node(n_out_amp, 0.1);
    EXPECT_DOUBLE_EQ(m.engine.x[n_out_amp], v + 0.1);
    EXPECT_EQ(m.stage.v_clip, before.v_clip);
    EXPECT_EQ(m.stage.delta, before.delta);
}

TEST(RtFastModel, MaxResidualTakesBlocksAndStageAndIgnoresNaN) {
    RtFastModel m = build(1);
    // Right after the build every block's last change is +infinity.
    EXPECT_EQ(m.max_residual(), std::numeric_limits<double>::infinity());
    for (std::uint64_t k = 0; k < 4; ++k) m.step_diff(drive(k));
    double largest = m.stage.delta;
    for (const Block& b : m.engine.blocks) largest = std::max(largest, b.last_change);
    EXPECT_EQ(m.max_residual(), largest);
    m.stage.delta = NAN;
    m.engine.blocks[0].last_change = NAN;
    EXPECT_GE(m.max_residual(), 0.0);
    EXPECT_FALSE(std::isnan(m.max_residual()));
}

TEST(RtFastModel, ResetReturnsToTheBuiltState) {
    const RtFastModel built = build(2);
    RtFastModel m = build(2);
    for (std::uint64_t k = 0; k < 500; ++k) m.step_diff(drive(k));
    EXPECT_NE(m.engine.x, built.engine.x);
    m.reset();
    EXPECT_EQ(m.engine.counter, 0u);
    EXPECT_EQ(m.stage.v_clip, built.stage.v_clip);
    EXPECT_EQ(m.stage.out, built.stage.out);
    EXPECT_EQ(m.stage.y_in, built.stage.y_in);
    EXPECT_EQ(m.out_cur, built.out_cur);
    EXPECT_EQ(m.out_prev, built.out_prev);
    EXPECT_EQ(m.engine.x, built.engine.x);
    // The same drive gives the same output again.
    RtFastModel fresh = build(2);
    for (std::uint64_t k = 0; k < 50; ++k) {
        m.step_diff(drive(k));
        fresh.step_diff(drive(k));
    }
    // The block engine's own reset keeps some solver history (factor caches, predictor
    // state), so the rerun matches to the Newton tolerance rather than bit for bit.
    for (std::size_t i = 0; i < m.engine.x.size(); ++i) EXPECT_NEAR(m.engine.x[i], fresh.engine.x[i], 1e-6) << i;
    EXPECT_NEAR(m.stage.out, fresh.stage.out, 1e-6);
}

TEST(RtFastModel, UpdateInPlaceKeepsTheStateAndReportsStageErrorsAfterTheEngine) {
    RtFastModel m = build(1);
    for (std::uint64_t k = 0; k < 100; ++k) m.step_diff(drive(k));
    const double y_in = m.stage.y_in, v_clip = m.stage.v_clip;
    ModelParams p = warped();
    p.value_overrides["R39"] = 4700.0;  // r_half
    p.value_overrides["R15"] = 2200.0;  // a part of the block engine
    ASSERT_TRUE(m.update_in_place(fast_circuit(), p));
    EXPECT_NEAR(m.stage.params.r_half, 4700.0, 1e-9);
    EXPECT_NEAR(m.stage.params.d_half.rs, 4700.66, 1e-9);
    EXPECT_EQ(m.stage.y_in, y_in);
    EXPECT_EQ(m.stage.v_clip, v_clip);
    EXPECT_DOUBLE_EQ(m.stage.i_clip, m.stage.clip_current(v_clip).i);

    // A stage part missing: the engine was updated, the stage keeps its parameters.
    p.excluded_components.emplace_back("C21");
    const auto r = m.update_in_place(fast_circuit(), p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("rt_fast: medzi uzlami", 0), 0u) << r.error();
    EXPECT_NEAR(m.stage.params.r_half, 4700.0, 1e-9);
    EXPECT_TRUE(m.is_finite());
}

TEST(RtFastModel, BuildErrorsOfNodesAndEngine) {
    FastBoard board = fast_board();
    board.nodes[kNodeHalf] = "NOWHERE";
    auto m = RtFastModel::build(fast_circuit(), warped(), board, 1.0 / kFs, 1);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), "rt_fast: chýba net NOWHERE");
    ModelParams p = warped();
    p.input1_net = "NOWHERE";
    m = RtFastModel::build(fast_circuit(), p, 1.0 / kFs, 1);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().rfind("rt_fast: ", 0), std::string::npos) << "engine errors pass unchanged: " << m.error();
}

TEST(RtFastModel, StepAllocatesNothing) {
    RtFastModel m = build(2);
    const double extra[1] = {0.0};
    m.step_diff(drive(0));
    const auto before = kuv::testing::allocation_count();
    for (std::uint64_t k = 1; k < 2000; ++k) {
        m.step_diff(drive(k));
        m.step_with(0.0, 0.0, extra);
    }
    m.perturb_node(m.n_clip, 0.01);
    m.reset();
    EXPECT_EQ(kuv::testing::allocation_count(), before);
    EXPECT_TRUE(m.is_finite());
}

TEST(RtFastModel, IsFiniteWatchesEngineAndStage) {
    RtFastModel m = build(1);
    EXPECT_TRUE(m.is_finite());
    m.stage.y_in = NAN;
    EXPECT_FALSE(m.is_finite());
    m.reset();
    EXPECT_TRUE(m.is_finite());
    m.engine.x[*m.engine.node_index("OUT")] = INFINITY;
    EXPECT_FALSE(m.is_finite());
}

TEST(FastStage, InputZeroTakesThePositiveBranchAndSwingZeroHoldsTheSum) {
    RtFastModel m = build(1);
    FastStage s = m.stage;
    s.x0 = 0.0;
    s.settle();
    const FastStageParams& p = s.params;
    const double i = p.d_pos.current(0.0 - p.v_off_in).i;
    EXPECT_DOUBLE_EQ(s.y_in, (p.v_off_in / p.r_ground - i) * p.r_feedback);
    EXPECT_DOUBLE_EQ(s.v_rect, s.y_in + p.v_off_in);
    // A NaN input runs without a fault; health shows in the voltages.
    s.step(NAN);
    EXPECT_TRUE(std::isnan(s.y_in));

    FastStage z = m.stage;
    z.params.v_swing = 0.0;
    z.output_chain();
    EXPECT_EQ(z.v_sum, 0.0);
    for (int k = 0; k < 10; ++k) {
        z.step(3.0);
        EXPECT_EQ(z.v_sum, 0.0);
    }
}

TEST(FastStage, SettledStateIsAFixedPointOfTheStep) {
    RtFastModel m = build(1);
    for (double x0 : {-3.0, -0.5, 0.0, 0.4, 2.0}) {
        FastStage s = m.stage;
        s.x0 = x0;
        s.settle();
        const FastStage settled = s;
        for (int k = 0; k < 20; ++k) s.step(x0);
        EXPECT_NEAR(s.v_clip, settled.v_clip, 1e-9) << x0;
        EXPECT_NEAR(s.v_sum, settled.v_sum, 1e-9) << x0;
        // Settle divides by E0 + 2·E1, the step by E0 + E1: a relative 1e-9·r_couple apart.
        EXPECT_NEAR(s.out, settled.out, 1e-9 * 100e3 * std::fabs(settled.out) + 1e-9) << x0;
        EXPECT_LT(s.delta, 1e-6) << x0;
    }
}

// The coupling network's settled voltage and the step's own steady state, E0 = 1/tau_couple
// and E1 = 1e-9 S / c_couple: settle puts it at −E1·v_half/(E0 + 2·E1), the step walks it to
// −E1·v_half/(E0 + E1). On this board E1/E0 = 1e-9 S × 100 kΩ = 1e-4, so the two lie a relative
// 1e-4 apart (about 1e-8 of v_half): far outside the bounds below, which tell them apart.
TEST(FastStage, SettledCouplingVoltageLiesBelowTheStepsOwnSteadyState) {
    RtFastModel m = build(1);
    for (double x0 : {-3.0, -0.5, 0.4, 2.0}) {
        FastStage s = m.stage;
        s.x0 = x0;
        s.settle();
        const double e0 = 1.0 / s.params.tau_couple;
        const double e1 = 1e-9 / s.params.c_couple;
        ASSERT_NEAR(e1 / e0, 1e-4, 1e-12);
        const double v = s.v_half;
        ASSERT_GT(std::fabs(v), 0.1) << x0;
        const double settled = -e1 * v / (e0 + 2.0 * e1);
        EXPECT_NEAR(s.y_couple, settled, 1e-12 * std::fabs(settled)) << x0;
        EXPECT_EQ(s.out, s.y_couple + v);
        // Stepped at the same input for thirty time constants, the network moves by the gap.
        const double start = s.y_couple;
        for (int k = 0; k < 30000; ++k) s.step(x0);
        const double steady = -e1 * s.v_half / (e0 + e1);
        EXPECT_NEAR(s.y_couple, steady, 1e-8 * std::fabs(steady)) << x0;
        EXPECT_NEAR(s.y_couple - start, steady - settled, 1e-3 * std::fabs(steady - settled)) << x0;
    }
}

// create = the board's parameters, the given dt and x0, then settle; lookup errors pass unchanged.
TEST(FastStage, CreateSettlesForTheGivenInput) {
    const ModelParams p = warped();
    const auto params = FastStageParams::from_circuit(fast_circuit(), p);
    ASSERT_TRUE(params) << params.error();
    for (double x0 : {-1.5, 0.0, 0.7}) {
        const auto s = FastStage::create(fast_circuit(), p, 2.0 / kFs, x0);
        ASSERT_TRUE(s) << s.error();
        FastStage expected;
        expected.params = *params;
        expected.dt = 2.0 / kFs;
        expected.x0 = x0;
        expected.settle();
        EXPECT_EQ(s->dt, expected.dt);
        EXPECT_EQ(s->x0, x0);
        EXPECT_EQ(s->params.tau_couple, params->tau_couple);
        EXPECT_EQ(s->params.v_bias, params->v_bias);
        const double got[] = {s->y_in, s->u_prev, s->v_rect, s->v_clip, s->i_clip, s->y_couple,
                              s->v_half_prev, s->v_shift, s->v_sum, s->v_half, s->out, s->delta};
        const double want[] = {expected.y_in,     expected.u_prev,  expected.v_rect, expected.v_clip,
                               expected.i_clip,   expected.y_couple, expected.v_half_prev, expected.v_shift,
                               expected.v_sum,    expected.v_half,  expected.out,    expected.delta};
        for (std::size_t k = 0; k < std::size(got); ++k) EXPECT_EQ(got[k], want[k]) << "field " << k << ", x0 " << x0;
    }
    ModelParams missing = p;
    missing.excluded_components.emplace_back("R40");
    const auto s = FastStage::create(fast_circuit(), missing, 1.0 / kFs, 0.0);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), FastStageParams::from_circuit(fast_circuit(), missing).error());
}

TEST(PrewarpFastCaps, FactorsAtTheUsualRatesAndTheGuardBelow) {
    struct Case {
        double fs, factor, tol;
    };
    const Case cases[] = {
        {48000.0, 0.82094, 5e-6},
        {96000.0, 0.95643, 5e-6},
        {44100.0, 0.0, 0.0},  // computed below
        {23100.0, 0.0, 0.0},  // w just below 1.5: still warped
        {22000.0, 1.0, 0.0},  // w = π/2 would give 0: no prewarp
        {16000.0, 1.0, 0.0},  // would be negative
    };
    for (const Case& c : cases) {
        ModelParams p = fast_params();
        prewarp_fast_caps(p, c.fs);
        const double w = 2.0 * std::numbers::pi * 5500.0 / c.fs;
        const double expected = c.factor != 0.0 ? c.factor : w / std::tan(w);
        for (const auto& [name, nominal] : fast_board().prewarp) {
            ASSERT_TRUE(p.capacitance_overrides.contains(std::string(name)));
            EXPECT_NEAR(p.capacitance_overrides.at(std::string(name)) / nominal, expected, c.tol + 1e-15) << c.fs;
        }
        EXPECT_EQ(p.capacitance_overrides.size(), 10u);
        EXPECT_GT(p.capacitance_overrides.at("C3"), 0.0) << c.fs;
    }
    // An absent pair ends the list.
    FastBoard board = fast_board();
    board.prewarp[3].first = "";
    ModelParams p = fast_params();
    prewarp_fast_caps(p, board, kFs);
    EXPECT_EQ(p.capacitance_overrides.size(), 3u);
}

TEST(ExcludeFastStageParts, AppendsEachReferenceOnce) {
    ModelParams p = fast_params();
    p.excluded_components = {"R30", "X9"};
    const ModelParams q = exclude_fast_stage_parts(p);
    EXPECT_EQ(p.excluded_components.size(), 2u);  // the input is a copy
    EXPECT_EQ(q.excluded_components.front(), "R30");
    EXPECT_EQ(q.excluded_components[1], "X9");
    EXPECT_EQ(q.excluded_components[2], "R20");
    EXPECT_EQ(q.excluded_components.back(), "U2");
    EXPECT_EQ(std::count(q.excluded_components.begin(), q.excluded_components.end(), "R30"), 1);
    EXPECT_EQ(q.excluded_components.size(), 2u + 31u - 1u);
}

}  // namespace
}  // namespace solver::rt_fast
