// Stepping the whole-circuit engine: closed-form responses, auxiliary inputs, holds, reset, diagnostics.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "rt_fixtures.hpp"
#include "solver/board/part_names.hpp"
#include "test_support/allocation_counter.hpp"

namespace solver {
namespace {

using namespace rt_test;
using engine_test::rc_step;

// An RC low-pass behind the 100 Ω input: the theta-method recursion, step for step.
TEST(RtModelStep, RcStepResponseFollowsTheThetaRecursion) {
    const Circuit c = engine_test::rc_board().circuit();
    for (const double theta : {0.5, 1.0}) {
        SCOPED_TRACE(theta);
        auto m = RtModel::build(c, params_for(), kDt, theta);
        ASSERT_TRUE(m) << m.error();
        double y = 0.0, u_prev = 0.0;
        for (int k = 0; k < 200; ++k) {
            const double u = k < 100 ? 1.0 : -0.5;
            ASSERT_TRUE(m->step_pair(u, 0.0));
            y = rc_step(y, u_prev, u, 1000.0 + kInputOhms, 100e-9, kDt, theta);
            u_prev = u;
            // Each Newton solve stops once its step is below the 1e-7 V tolerance (leaving that
            // step unapplied), and the recursion carries such errors over a few samples.
            ASSERT_NEAR(at(*m, "OUT"), y, 1e-6) << k;
        }
        EXPECT_EQ(m->steps, 200u);
        EXPECT_EQ(m->retries, 0u);
        EXPECT_EQ(m->holds, 0u);
        EXPECT_TRUE(std::isfinite(m->last_change));
    }
}

// Auxiliary inputs are Norton sources behind their termination: steady state of the divider
// IN (behind 100 Ω) –R1 1k– OUT –R2 1k– EXT (behind its termination).
TEST(RtModelStep, AuxiliaryInputsDriveThroughTheirTermination) {
    testing::FixtureBoard b = engine_test::rc_board();
    b.comp("R2", "1k", board::kPartResistor, {{"1", "EXT"}, {"2", "OUT"}});
    const Circuit c = b.circuit();
    struct Case {
        std::vector<double> ohms;  // termination list
        std::vector<double> extra;  // values passed to step
        double r_aux;               // resistance the source sees
        double e;                   // voltage it sees
    };
    const Case cases[] = {
        {{300.0}, {2.0}, 300.0, 2.0},
        {{}, {2.0}, 100.0, 2.0},           // no resistance entry: 100 Ω
        {{300.0}, {}, 300.0, 0.0},         // no value: 0 V
        {{300.0}, {2.0, 7.0}, 300.0, 2.0}, // values beyond the sources are ignored
    };
    for (const Case& k : cases) {
        ModelParams p = params_for();
        p.extra_inputs = {"EXT"};
        p.extra_input_resistances = k.ohms;
        auto m = RtModel::build_trapezoidal(c, p, kDt);
        ASSERT_TRUE(m) << m.error();
        ASSERT_EQ(m->aux_sources.size(), 1u);
        for (int s = 0; s < 400; ++s) ASSERT_TRUE(m->step(0.5, 0.0, k.extra));
        const double g1 = 1.0 / (1000.0 + kInputOhms), g2 = 1.0 / (1000.0 + k.r_aux);
        EXPECT_NEAR(at(*m, "OUT"), (0.5 * g1 + k.e * g2) / (g1 + g2), 1e-6) << k.r_aux << " " << k.e;
    }
    // step_split is the differential step with one auxiliary value.
    ModelParams p = params_for();
    p.extra_inputs = {"EXT"};
    auto split = RtModel::build_trapezoidal(c, p, kDt);
    auto plain = RtModel::build_trapezoidal(c, p, kDt);
    ASSERT_TRUE(split && plain);
    const std::vector<double> extra{2.0};
    for (int s = 0; s < 20; ++s) {
        ASSERT_TRUE(split->step_split(1.0, 2.0));
        ASSERT_TRUE(plain->step(0.5, -0.5, extra));
    }
    EXPECT_EQ(split->x, plain->x);
    EXPECT_NE(at(*split, "AUX"), 0.0);
}

// With no Newton iterations every attempt fails: the sample is held and counted.
TEST(RtModelStep, SampleWithNoConvergenceIsHeld) {
    const Circuit c = engine_test::rc_board().circuit();
    auto m = RtModel::build_trapezoidal(c, params_for(), kDt);
    ASSERT_TRUE(m) << m.error();
    for (int k = 0; k < 10; ++k) ASSERT_TRUE(m->step_pair(1.0, 0.0));
    const auto x = m->x;
    std::vector<double> currents;
    for (const RtCompanion& comp : m->companions) currents.push_back(comp.i_hist);
    m->newton_limit = 0;
    EXPECT_TRUE(m->step_pair(3.0, 0.0));
    EXPECT_EQ(m->x, x);
    EXPECT_EQ(m->holds, 1u);
    EXPECT_EQ(m->retries, 1u);
    EXPECT_EQ(m->last_change, 0.0);
    for (std::size_t i = 0; i < currents.size(); ++i) {
        EXPECT_EQ(m->companions[i].i_hist, currents[i]);
        EXPECT_EQ(std::get<R>(m->sys.elements[m->companions[i].source - 1]).g, m->companions[i].g);
    }
    // Back to normal iterations, the engine continues.
    m->newton_limit = 20;
    EXPECT_TRUE(m->step_pair(1.0, 0.0));
    EXPECT_GT(m->last_change, 0.0);
}

// Sub-steps: two half steps of the trapezoid equal one trapezoidal step of dt/2 twice, and the
// full-step conductances are back afterwards.
TEST(RtModelStep, HalfStepsFollowTheRecursionAtHalfTheStep) {
    const Circuit c = engine_test::rc_board().circuit();
    auto m = RtModel::build_trapezoidal(c, params_for(), kDt);
    ASSERT_TRUE(m) << m.error();
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(m->step_pair(1.0, 0.0));
    const double y0 = at(*m, "OUT");
    m->x_start = m->x;
    m->saved_currents[0] = m->companions[0].i_hist;
    for (int h = 0; h < 2; ++h) {
        ASSERT_TRUE(m->solve_substep(2, 20));
        m->accept_step();
    }
    double y = y0;
    for (int h = 0; h < 2; ++h) y = rc_step(y, 1.0, 1.0, 1000.0 + kInputOhms, 100e-9, 0.5 * kDt, 0.5);
    EXPECT_NEAR(at(*m, "OUT"), y, 2e-7);
    // A full-step solve undoes the leftover scaling it finds.
    ASSERT_TRUE(m->solve_substep(1, 20));
    EXPECT_EQ(std::get<R>(m->sys.elements[m->companions[0].source - 1]).g, m->companions[0].g);
}

TEST(RtModelStep, ResetReturnsToTheOperatingPoint) {
    const Circuit c = engine_test::chain_board().circuit();
    auto m = RtModel::build_trapezoidal(c, params_for({{"VP", 10.0}}), kDt);
    ASSERT_TRUE(m) << m.error();
    for (int k = 0; k < 50; ++k) ASSERT_TRUE(m->step_differential(std::sin(0.3 * k)));
    ASSERT_NE(m->x, m->x_dc);
    const auto steps = m->steps;
    m->reset();
    EXPECT_EQ(m->x, m->x_dc);
    EXPECT_EQ(m->x_prev, m->x_dc);
    EXPECT_EQ(m->x_start, m->x_dc);
    EXPECT_TRUE(std::isinf(m->last_change));
    EXPECT_EQ(m->steps, steps);
    for (const RtCompanion& comp : m->companions) {
        const double va = comp.a == 0 ? 0.0 : m->x[comp.a - 1];
        const double vb = comp.b == 0 ? 0.0 : m->x[comp.b - 1];
        EXPECT_EQ(comp.i_hist, comp.g * (va - vb));
    }
    // From rest with zero input the state stays at the operating point.
    ASSERT_TRUE(m->step_pair(0.0, 0.0));
    EXPECT_NEAR(at(*m, "DIV"), m->x_dc[static_cast<std::size_t>(m->node_map[c.nodes.at("DIV")] - 1)], 1e-9);
}

// Diode clipper driven hard: bounded output, no holds, every sample allocation-free.
TEST(RtModelStep, ClipperStaysBoundedWithoutAllocating) {
    const Circuit c = engine_test::clipper_board().circuit();
    auto m = RtModel::build_trapezoidal(c, params_for(), kDt);
    ASSERT_TRUE(m) << m.error();
    ASSERT_TRUE(m->step_pair(0.0, 0.0));  // the first step sizes nothing further, but keep it outside
    double peak = 0.0;
    const auto before = kuv::testing::allocation_count();
    for (int k = 0; k < 480; ++k) {
        ASSERT_TRUE(m->step_pair(10.0 * std::sin(2.0 * 3.141592653589793 * 1000.0 * k * kDt), 0.0));
        peak = std::max(peak, std::abs(at(*m, "OUT")));
    }
    m->newton_limit = 0;  // the whole retry ladder, then a hold
    ASSERT_TRUE(m->step_pair(5.0, 0.0));
    const auto after = kuv::testing::allocation_count();
    EXPECT_EQ(after, before);
    EXPECT_GT(peak, 0.5);
    EXPECT_LT(peak, 1.0);
    EXPECT_EQ(m->holds, 1u);
    EXPECT_TRUE(m->is_finite());
    const auto [index, size] = m->largest_step();
    EXPECT_GE(index, 1u);
    EXPECT_LE(index, m->sys.n);
    EXPECT_GE(size, 0.0);
}

TEST(RtModelStep, NoiseRunsOnlyWithALevel) {
    // A small capacitor, so that the resistor noise moves OUT by more than the Newton tolerance.
    const Circuit c = engine_test::rc_board("100k", "10p").circuit();
    ModelParams p = params_for();
    p.noise_on = true;
    auto m = RtModel::build_trapezoidal(c, p, kDt);
    ASSERT_TRUE(m) << m.error();
    const auto state = m->noise_state;
    for (int k = 0; k < 20; ++k) ASSERT_TRUE(m->step_pair(0.0, 0.0));
    EXPECT_EQ(m->noise_state, state);
    EXPECT_EQ(at(*m, "OUT"), 0.0);
    m->noise_level = 1.0;
    for (int k = 0; k < 20; ++k) ASSERT_TRUE(m->step_pair(0.0, 0.0));
    EXPECT_NE(m->noise_state, state);
    EXPECT_NE(at(*m, "OUT"), 0.0);
    EXPECT_LT(std::abs(at(*m, "OUT")), 1e-4);
}

TEST(RtModelStep, JacobianCheckAgreesOnLinearAndDiodeCircuits) {
    for (const Circuit& c : {engine_test::chain_board().circuit(), engine_test::clipper_board().circuit()}) {
        auto m = RtModel::build_trapezoidal(c, params_for({{"VP", 10.0}}), kDt);
        ASSERT_TRUE(m) << m.error();
        for (int k = 0; k < 10; ++k) ASSERT_TRUE(m->step_pair(0.3 * k, 0.0));
        const JacobianCheck check = m->check_jacobian();
        EXPECT_LT(check.worst, 1e-3);
        if (check.worst == 0.0) {
            EXPECT_EQ(check.row, 0u);
            EXPECT_EQ(check.column, 0u);
        }
    }
    const Circuit linear = engine_test::rc_board().circuit();
    auto m = RtModel::build_trapezoidal(linear, params_for(), kDt);
    ASSERT_TRUE(m) << m.error();
    const JacobianCheck check = m->check_jacobian();
    EXPECT_EQ(check.worst, 0.0);
    EXPECT_EQ(check.row, 0u);
    EXPECT_EQ(check.analytic, 0.0);
}

TEST(RtModelStep, BenchmarkReportsTheSystemSize) {
    const Circuit c = engine_test::chain_board().circuit();
    auto m = RtModel::build_trapezoidal(c, params_for({{"VP", 10.0}}), kDt);
    ASSERT_TRUE(m) << m.error();
    const RtBenchmark b = m->benchmark(20);
    EXPECT_EQ(b.variables, m->sys.n);
    EXPECT_EQ(b.elements, m->sys.elements.size());
    EXPECT_EQ(b.nonzeros, m->ws.nz_positions.size());
    EXPECT_GE(b.eval_us, 0.0);
    EXPECT_GE(b.solve_us, 0.0);
    // Without a plan the engine still steps, through the dense fallback.
    m->clear_plan();
    const RtBenchmark none = m->benchmark(0);
    EXPECT_EQ(none.eval_us, 0.0);
    for (int k = 0; k < 10; ++k) ASSERT_TRUE(m->step_pair(1.0, 0.0));
    EXPECT_GT(at(*m, "OUT"), 0.0);
}

}  // namespace
}  // namespace solver
