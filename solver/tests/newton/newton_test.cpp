// Damped and line-search Newton: convergence, clamps, damping, halvings, budgets, errors and diagnostics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "test_support/allocation_counter.hpp"
#include "circuit_fixtures.hpp"
#include "solver/mna/newton.hpp"
#include "solver/mna/residual_at.hpp"

namespace solver {
namespace {

using test::linear_targets;
using test::system_of;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs `fn` with standard error captured; the environment variables given are set meanwhile.
template <class Fn>
std::string capture_stderr(Fn&& fn) {
    ::testing::internal::CaptureStderr();
    fn();
    return ::testing::internal::GetCapturedStderr();
}

struct EnvVar {
    EnvVar(const char* name, const char* value) : name_(name) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvVar() { unsetenv(name_); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;
    const char* name_;
};

TEST(Newton, EmptySystemConvergesAtOnce) {
    const MnaSystem sys;
    std::vector<double> x;
    NewtonWorkspace a(0);
    EXPECT_EQ(newton_damped(sys, x, 1.0, 10, 1.0, a), true);
    EXPECT_EQ(a.work, 2u);
    EXPECT_EQ(a.iterations, 1u);
    NewtonWorkspace b(0);
    EXPECT_EQ(newton_line_search(sys, x, 1.0, 10, 1.0, b), true);
    EXPECT_EQ(b.work, 2u);
}

TEST(Newton, ZeroIterationsAndExhaustedBudgets) {
    const auto sys = linear_targets({1.0});
    struct Case {
        bool line_search;
        std::uint64_t max_iter;
        std::uint64_t budget;
        std::uint64_t work_after;
    };
    const Case cases[] = {
        {false, 0, ~0ULL, 0},  // damped, no iteration: no evaluation
        {true, 0, ~0ULL, 1},   // line search evaluates once
        {false, 10, 0, 0},     // budget = work: nothing solved
        {true, 10, 0, 1},      // line search: after its first evaluation
        {true, 10, 1, 1},
    };
    for (const auto& c : cases) {
        NewtonWorkspace ws(1);
        ws.work_budget = c.budget;
        std::vector<double> x = {0.25};
        const auto r = c.line_search ? newton_line_search(sys, x, 1.0, c.max_iter, 1.0, ws)
                                     : newton_damped(sys, x, 1.0, c.max_iter, 1.0, ws);
        ASSERT_TRUE(r.has_value());
        EXPECT_FALSE(*r);
        EXPECT_EQ(ws.work, c.work_after);
        EXPECT_EQ(ws.iterations, 0u);
        EXPECT_EQ(x[0], 0.25);  // no step applied
        EXPECT_EQ(ws.last_step, kInf);
    }
}

TEST(Newton, LinearSystemConvergesInTwoDampedIterations) {
    const auto sys = linear_targets({2.0, -0.5});
    NewtonWorkspace ws(2);
    std::vector<double> x = {0.0, 0.0};
    const auto r = newton_damped(sys, x, 1.0, 50, 10.0, ws);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(*r);
    EXPECT_EQ(ws.iterations, 2u);
    EXPECT_EQ(ws.work, 4u);
    EXPECT_NEAR(x[0], 2.0 / (1.0 + 1e-9), 1e-15);
    EXPECT_NEAR(x[1], -0.5 / (1.0 + 1e-9), 1e-15);
    EXPECT_LT(ws.last_step, 1e-12);  // the second, vanishing step
}

TEST(Newton, StepClampLimitsTheMoveAndForgetsTheStepSize) {
    const auto sys = linear_targets({1.0});
    NewtonWorkspace ws(1);
    std::vector<double> x = {0.0};
    const auto r = newton_damped(sys, x, 1.0, 1, 0.08, ws);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(*r);
    EXPECT_EQ(x[0], 0.08);
    EXPECT_EQ(ws.last_step, kInf);
}

// x after `iterations` damped iterations from 0 (every call starts its damping afresh).
double damped_position(const MnaSystem& sys, std::uint64_t iterations, double max_step) {
    NewtonWorkspace ws(1);
    std::vector<double> x = {0.0};
    (void)newton_damped(sys, x, 1.0, iterations, max_step, ws);
    return x[0];
}

TEST(Newton, DampingFallsAfterTenStubbornStepsAndRecoversWhenStepsShrink) {
    // Target 10.2 V, clamp 1 V: iterations 0…9 move 1 V each (clamped, damping 1). Iteration 9 was no
    // smaller than 0.9 of iteration 8, so iteration 10 runs at 0.6; its step 0.6·0.2 V is below 0.3 V,
    // so iteration 11 runs at 0.9, iteration 12 stays (step ratio 0.6), iteration 13 is back at 1.
    const auto sys = linear_targets({10.2});
    const double target = 10.2 / (1.0 + 1e-9);
    struct Case {
        std::uint64_t iteration;
        double damping;  // step / remaining distance; 0 marks a step clamped at 1 V
    };
    const Case cases[] = {{0, 0}, {5, 0}, {9, 0}, {10, 0.6}, {11, 0.9}, {12, 0.9}, {13, 1.0}};
    for (const auto& c : cases) {
        const double before = damped_position(sys, c.iteration, 1.0);
        const double step = damped_position(sys, c.iteration + 1, 1.0) - before;
        if (c.damping == 0) {
            EXPECT_NEAR(step, 1.0, 1e-12) << c.iteration;
        } else {
            EXPECT_NEAR(step / (target - before), c.damping, 1e-9) << c.iteration;
        }
    }
    // A damped step is never whole: after iteration 10 (d = 0.6, 0.2 V within the clamp) last_step
    // is +∞; once the damping is back at 1 the converging run leaves its last, vanishing step.
    NewtonWorkspace ws(1);
    std::vector<double> x = {0.0};
    ASSERT_EQ(newton_damped(sys, x, 1.0, 11, 1.0, ws), false);
    EXPECT_EQ(ws.last_step, kInf);
    NewtonWorkspace done(1);
    x = {0.0};
    ASSERT_EQ(newton_damped(sys, x, 1.0, 50, 1.0, done), true);
    EXPECT_LT(done.last_step, 1e-7);
}

// The damping factors printed by the damped variant's diagnostics, one per iteration.
std::vector<std::string> printed_dampings(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t pos = text.find('/'); pos != std::string::npos; pos = text.find('/', pos + 1)) {
        out.push_back(text.substr(pos + 1, 4));
    }
    return out;
}

TEST(Newton, DampingNeverFallsBelowFivePercent) {
    // Every step is clamped at 1 V (target 1 MV), so every applied step equals the one before.
    const auto sys = linear_targets({1e6});
    NewtonWorkspace ws(1);
    ws.verbose = true;
    std::vector<double> x = {0.0};
    const EnvVar no_nodes("NR_NODES", nullptr);
    const std::string text = capture_stderr([&] { (void)newton_damped(sys, x, 1.0, 20, 1.0, ws); });
    const auto d = printed_dampings(text);
    ASSERT_EQ(d.size(), 20u);
    const std::vector<std::string> expected = {"1.00", "1.00", "1.00", "1.00", "1.00", "1.00", "1.00",
                                               "1.00", "1.00", "1.00", "0.60", "0.36", "0.22", "0.13",
                                               "0.08", "0.05", "0.05", "0.05", "0.05", "0.05"};
    EXPECT_EQ(d, expected);
    EXPECT_EQ(x[0], 20.0);
}

// One node: a current `amps` into a diode (1e-14 A, n = 1) to ground.
MnaSystem diode_fed_by(double amps) {
    return system_of(1, {Diode{1, 0, 1e-14, 1.0, std::nullopt}, Isrc{1, 0, amps}});
}

TEST(Newton, LineSearchHalvesUntilTheResidualFalls) {
    // From 0 V the Newton step of 1 mA into the diode is about 1 MV and clamped to the given bound.
    // A trial is accepted once |f| ≤ ~1 mA, that is below nVt·ln(2e11) ≈ 0.673 V.
    struct Case {
        double max_step;
        const char* alpha_text;
        double x_after;
    };
    const Case cases[] = {
        {0.5, "1.000", 0.5},       // accepted at once
        {2.0, "0.250", 0.5},       // 2 V and 1 V rejected
        {30.0, "0.016", 30.0 / 64},  // six halvings
        {100.0, "0.008", 100.0 / 64},  // seven rejections: the last trial (α = 1/64) stays, α shows 1/128
    };
    const auto sys = diode_fed_by(1e-3);
    const EnvVar no_nodes("NR_NODES", nullptr);
    for (const auto& c : cases) {
        NewtonWorkspace ws(1);
        ws.verbose = true;
        std::vector<double> x = {0.0};
        const std::string text = capture_stderr([&] { (void)newton_line_search(sys, x, 1.0, 1, c.max_step, ws); });
        EXPECT_NE(text.find(std::string(" λ ") + c.alpha_text + " "), std::string::npos) << text;
        EXPECT_DOUBLE_EQ(x[0], c.x_after) << c.max_step;
        EXPECT_EQ(ws.last_step, kInf);  // clamped or shortened steps are never whole
    }
}

TEST(Newton, LineSearchAcceptsASufficientDecreaseOrATinyResidual) {
    // One iteration, counted in work units: 1 evaluation + 1 solve + one evaluation per trial, so an
    // accepted first trial leaves 3 and seven rejected trials leave 9.
    // On a 1 S node heading for 1 MV, a clamped step c lowers the squared residual by the factor
    // (1 − c/1e6)²: accepted when that is ≤ 1 − 1e-4, that is for c above about 50.0013 V.
    // On a node held only by gmin, 5e-16 A gives a squared residual of 2.5e-31: a step clamped to
    // zero lowers nothing, yet a trial below 1e-30 is accepted all the same; 5e-15 A is not.
    struct Case {
        const char* what;
        MnaSystem sys;
        double max_step;
        std::uint64_t work;
        double x_after;
    };
    const Case cases[] = {
        {"decrease just enough", linear_targets({1e6}), 50.1, 3, 50.1},
        {"decrease just too small", linear_targets({1e6}), 49.9, 9, 49.9 / 64},
        {"residual below 1e-30", system_of(1, {Isrc{1, 0, 5e-16}}), 0.0, 3, 0.0},
        {"residual above 1e-30", system_of(1, {Isrc{1, 0, 5e-15}}), 0.0, 9, 0.0},
    };
    for (const auto& c : cases) {
        NewtonWorkspace ws(1);
        std::vector<double> x = {0.0};
        const auto r = newton_line_search(c.sys, x, 1.0, 1, c.max_step, ws);
        ASSERT_EQ(r, false) << c.what;
        EXPECT_EQ(ws.work, c.work) << c.what;
        EXPECT_DOUBLE_EQ(x[0], c.x_after) << c.what;
    }
}

TEST(Newton, LineSearchConvergesWithoutApplyingTheLastStep) {
    const auto sys = diode_fed_by(1e-3);
    NewtonWorkspace ws(1);
    std::vector<double> x = {0.6};
    const auto r = newton_line_search(sys, x, 1.0, 50, 30.0, ws);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(*r);
    // The diode takes 1 mA less the gmin current.
    double v = 0.65;
    for (int i = 0; i < 5; ++i) v = 0.02585 * std::log((1e-3 - 1e-9 * v) / 1e-14 + 1.0);
    EXPECT_NEAR(x[0], v, 1e-7);  // within the step tolerance: the last step is not applied
    EXPECT_LT(ws.last_step, 1e-3);

    // A linear system: one whole step, accepted at α = 1, then a vanishing step.
    const auto lin = linear_targets({0.75});
    NewtonWorkspace wl(1);
    std::vector<double> y = {0.0};
    ASSERT_EQ(newton_line_search(lin, y, 1.0, 50, 30.0, wl), true);
    EXPECT_EQ(wl.iterations, 2u);
    EXPECT_EQ(wl.work, 4u);  // evaluation, solve, trial evaluation, solve
    EXPECT_NEAR(y[0], 0.75, 1e-9);
    EXPECT_NEAR(wl.last_step, 0.75, 1e-9);  // the whole first step
}

TEST(Newton, SingularDenseSolveEndsTheCall) {
    // A negative conductance cancels gmin exactly on the given node.
    struct Case {
        std::uint64_t n;
        Node cancelled;
    };
    for (const Case c : {Case{1, 1}, Case{3, 2}}) {
        MnaSystem sys = linear_targets(c.n == 1 ? std::initializer_list<double>{1.0}
                                                : std::initializer_list<double>{1.0, 2.0, 3.0});
        // Remove the node's own conductance and cancel gmin.
        for (auto& e : sys.elements) {
            if (auto* r = std::get_if<R>(&e); r && r->a == c.cancelled) r->g = -1e-9;
        }
        for (bool line_search : {false, true}) {
            NewtonWorkspace ws(c.n);
            std::vector<double> x(c.n, 0.0);
            const auto r = line_search ? newton_line_search(sys, x, 1.0, 10, 1.0, ws)
                                       : newton_damped(sys, x, 1.0, 10, 1.0, ws);
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), NrError::singular(c.cancelled - 1));
            EXPECT_EQ(r.error().text(), "singulárna matica v stĺpci " + std::to_string(c.cancelled - 1));
        }
    }
}

TEST(Newton, NonFiniteStepsNeverConverge) {
    // A NaN source current gives a NaN residual with a healthy Jacobian: the step is NaN.
    struct Case {
        const char* what;
        MnaSystem sys;
    };
    const Case cases[] = {
        {"NaN current", system_of(2, {R{1, 0, 1.0}, R{1, 2, 1.0}, R{2, 0, 1.0}, Isrc{2, 0, kNaN}})},
        {"NaN diode law", system_of(1, {R{1, 0, 1e-3}, Diode{1, 0, -1e-14, 1.0, std::nullopt}, Isrc{1, 0, 1e-3}})},
    };
    for (const auto& c : cases) {
        for (bool line_search : {false, true}) {
            NewtonWorkspace ws(c.sys.n);
            std::vector<double> x(c.sys.n, 0.0);
            const auto r = line_search ? newton_line_search(c.sys, x, 1.0, 20, 1.0, ws)
                                       : newton_damped(c.sys, x, 1.0, 20, 1.0, ws);
            if (r.has_value()) {
                EXPECT_FALSE(*r) << c.what << (line_search ? " line search" : " damped");
            } else {
                EXPECT_EQ(r.error().kind, NrError::Kind::Singular) << c.what;
            }
            EXPECT_EQ(ws.last_step, kInf) << c.what;
        }
    }
}

// A plan made from the system's Jacobian at `at`, installed in a fresh workspace.
NewtonWorkspace planned_workspace(const MnaSystem& sys, std::vector<double> at) {
    NewtonWorkspace ws(sys.n);
    std::vector<double> jm(sys.n * sys.n, 0.0), f(sys.n, 0.0);
    eval_mna(sys, at, no_history, 1.0, jm, f);
    auto plan = FixedLu::create(jm, sys.n);
    EXPECT_TRUE(plan);
    ws.set_list_lu(std::move(*plan), jm);
    return ws;
}

TEST(Newton, PlannedSolveFindsTheDenseSolution) {
    // Three nodes with a fill entry (the loop 1–2–3), two diodes.
    const auto sys = system_of(3, {R{1, 0, 1e-2}, Isrc{1, 0, 0.05}, R{1, 2, 1e-3}, Diode{2, 0, 1e-14, 1.0, std::nullopt},
                                   R{2, 3, 1e-3}, Diode{3, 0, 1e-14, 1.0, std::nullopt}, R{1, 3, 1e-3}});
    NewtonWorkspace dense(3);
    std::vector<double> xd(3, 0.0);
    ASSERT_EQ(newton_line_search(sys, xd, 1.0, 200, 30.0, dense), true);

    for (bool line_search : {false, true}) {
        auto ws = planned_workspace(sys, {0.7, 0.7, 0.7});
        EXPECT_EQ(ws.nz_positions, ws.lu_positions);
        EXPECT_EQ(ws.lu_positions, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        std::vector<double> x(3, 0.0);
        const auto r = line_search ? newton_line_search(sys, x, 1.0, 200, 30.0, ws) : newton_damped(sys, x, 1.0, 300, 1.0, ws);
        ASSERT_EQ(r, true);
        EXPECT_EQ(ws.dense_fallbacks, 0u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(x[i], xd[i], 2e-7) << i;
    }
}

TEST(Newton, InstalledPlanClearsItsFillBeforeEveryEvaluation) {
    // A ring of five nodes with a diode on each: eliminating the ring creates fill outside the
    // Jacobian's own pattern, which every evaluation must clear again.
    MnaSystem sys;
    sys.n = 5;
    sys.elements.push_back(R{1, 0, 10.0});
    sys.elements.push_back(Isrc{1, 0, 50.0});
    for (Node k = 1; k <= 5; ++k) {
        sys.elements.push_back(R{k, k % 5 + 1, 1e-3});
        sys.elements.push_back(Diode{k, 0, 1e-14, 1.0, std::nullopt});
    }
    NewtonWorkspace ws(5);
    std::vector<double> x(5, 0.6);
    ASSERT_EQ(newton_line_search(sys, x, 1.0, 100, 30.0, ws), true);  // records the Jacobian's positions
    const auto recorded = ws.nz_positions;
    EXPECT_EQ(recorded.size(), 5u + 10u);

    std::vector<double> jm(25, 0.0), f(5, 0.0);
    eval_mna(sys, x, no_history, 1.0, jm, f);
    auto plan = FixedLu::create(jm, 5);
    ASSERT_TRUE(plan);
    auto pattern = plan->pattern_positions();
    ws.set_list_lu(std::move(*plan), jm);
    EXPECT_TRUE(std::is_sorted(ws.lu_positions.begin(), ws.lu_positions.end()));
    EXPECT_EQ(std::adjacent_find(ws.lu_positions.begin(), ws.lu_positions.end()), ws.lu_positions.end());
    for (auto p : recorded) EXPECT_TRUE(std::binary_search(ws.nz_positions.begin(), ws.nz_positions.end(), p));
    for (auto p : pattern) EXPECT_TRUE(std::binary_search(ws.lu_positions.begin(), ws.lu_positions.end(), p));
    EXPECT_GT(ws.lu_positions.size(), recorded.size());  // fill beyond the Jacobian's pattern

    // Whatever a previous factorisation left in jm: every entry the plan reads is cleared first.
    std::fill(ws.jm.begin(), ws.jm.end(), std::nan(""));
    NewtonWorkspace dense(5);
    for (double start : {0.0, 0.3, 0.9}) {
        std::vector<double> xp(5, start), xd(5, start);
        const auto planned_before = ws.iterations, dense_before = dense.iterations;
        ASSERT_EQ(newton_line_search(sys, xp, 1.0, 100, 30.0, ws), true);
        ASSERT_EQ(newton_line_search(sys, xd, 1.0, 100, 30.0, dense), true);
        for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(xp[i], xd[i], 2e-7) << start;
        EXPECT_EQ(ws.iterations - planned_before, dense.iterations - dense_before) << start;
        EXPECT_EQ(ws.dense_fallbacks, 0u);
    }
}

TEST(Newton, IterationsAllocateNothingOnceThePositionsAreRecorded) {
    // The per-sample use: a planned workspace with limiting, solved again and again.
    const auto sys = system_of(3, {R{1, 0, 1e-2}, Isrc{1, 0, 0.05}, R{1, 2, 1e-3}, Diode{2, 0, 1e-14, 1.0, std::nullopt},
                                   R{2, 3, 1e-3}, Diode{3, 0, 1e-14, 1.0, std::nullopt}, R{1, 3, 1e-3}});
    auto ws = planned_workspace(sys, {0.7, 0.7, 0.7});
    ws.use_limiting = true;
    std::vector<double> x(3, 0.0);
    update_limit_history(sys, x, ws.limit_hist);
    ASSERT_EQ(newton_line_search(sys, x, 1.0, 100, 30.0, ws), true);
    const auto before = kuv::testing::allocation_count();
    for (double start : {0.2, 0.5, 0.65}) {
        std::fill(x.begin(), x.end(), start);
        EXPECT_EQ(newton_line_search(sys, x, 1.0, 100, 30.0, ws), true);
        std::fill(x.begin(), x.end(), start);
        EXPECT_EQ(newton_damped(sys, x, 1.0, 400, 0.08, ws), true);
    }
    EXPECT_EQ(kuv::testing::allocation_count(), before);
}

TEST(Newton, PlannedSolveFallsBackToDenseOnAShrunkPivot) {
    // Planned at 0.7 V (diode conductance ≈ 0.2 S); at 0 V the pivot is ≈ 1e-9 S, below the floor.
    const auto sys = diode_fed_by(1e-3);
    auto ws = planned_workspace(sys, {0.7});
    std::vector<double> x = {0.0};
    ASSERT_EQ(newton_line_search(sys, x, 1.0, 100, 30.0, ws), true);
    EXPECT_GT(ws.dense_fallbacks, 0u);
    EXPECT_LT(ws.dense_fallbacks, ws.iterations);
    EXPECT_NEAR(x[0], 0.6547400687, 1e-7);
}

TEST(ResidualAt, CurrentsLeavingEachNodeAtFullSourceStrength) {
    // 1 mA into node 1, 1 kΩ from node 1 to node 2, 2 kΩ from node 2 to ground; gmin on both.
    const auto sys = system_of(2, {Isrc{1, 0, 1e-3}, R{1, 2, 1e-3}, R{2, 0, 5e-4}});
    const std::vector<double> x = {3.0, 1.0};
    const auto f = residual_at(sys, x);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_NEAR(f[0], -1e-3 + 2e-3 + 3e-9, 1e-18);
    EXPECT_NEAR(f[1], -2e-3 + 5e-4 + 1e-9, 1e-18);
}

TEST(NewtonDiagnostics, DampedTraceWithNodeValues) {
    // Node 1 heads for 100 V and node 2 for 50 V in 1 V steps; node 3 settles at 0.5 V at once.
    const auto sys = linear_targets({100.0, 50.0, 0.5});
    NewtonWorkspace ws(3);
    ws.verbose = true;
    std::vector<double> x(3, 0.0);
    const EnvVar nodes("NR_NODES", "+2,,x,3");
    const std::string text = capture_stderr([&] { (void)newton_damped(sys, x, 1.0, 3, 1.0, ws); });
    EXPECT_EQ(text,
              " [0:1.0e0/1.00 n2=+1.000 n3=+0.500]\n"
              " [1:1.0e0/1.00 n2=+2.000 n3=+0.500]\n"
              " [2:1.0e0/1.00 n2=+3.000 n3=+0.500]\n"
              "NR stuck: maxd=1.000e0 damp=1.000 uzol#1 dx=9.800e1 v=3.0000\n");
}

TEST(NewtonDiagnostics, NodeListParsing) {
    const auto sys = linear_targets({1.5, -2.25, 3.0});
    struct Case {
        const char* list;
        const char* suffix;  // printed after the damping factor of iteration 0
    };
    const Case cases[] = {
        {"+2,,x,3", " n2=-1.000 n3=+1.000]"},
        {"1", " n1=+1.000]"},
        {"-1,+,-,++2,2 , 1", "]"},            // signs, lone signs and spaces are not numbers
        {"0,4,99999999999999999999,3", " n3=+1.000]"},  // ground, beyond the vector, beyond 64 bits
        {"", "]"},
        {"\xff", "]"},                         // not valid text: nothing at all
    };
    for (const auto& c : cases) {
        NewtonWorkspace ws(3);
        ws.verbose = true;
        std::vector<double> x(3, 0.0);
        const EnvVar nodes("NR_NODES", c.list);
        const std::string text = capture_stderr([&] { (void)newton_damped(sys, x, 1.0, 1, 1.0, ws); });
        const std::string first = text.substr(0, text.find('\n'));
        EXPECT_EQ(first, std::string(" [0:1.0e0/1.00") + c.suffix) << c.list;
    }
}

TEST(NewtonDiagnostics, PrintsOnlyTheFirstThirtyAndFortyIterations) {
    const auto sys = linear_targets({1e6});
    const EnvVar nodes("NR_NODES", "1");
    NewtonWorkspace a(1);
    a.verbose = true;
    std::vector<double> x = {0.0};
    std::string text = capture_stderr([&] { (void)newton_damped(sys, x, 1.0, 60, 1.0, a); });
    std::size_t lines = 0;
    for (std::size_t p = text.find(" n1="); p != std::string::npos; p = text.find(" n1=", p + 1)) ++lines;
    EXPECT_EQ(lines, 30u);
    EXPECT_NE(text.find("NR stuck: "), std::string::npos);

    // The line search on a 1 MV target in 1 V steps.
    NewtonWorkspace b(1);
    b.verbose = true;
    x = {0.0};
    text = capture_stderr([&] { (void)newton_line_search(sys, x, 1.0, 60, 1.0, b); });
    lines = 0;
    for (std::size_t p = text.find(" n1="); p != std::string::npos; p = text.find(" n1=", p + 1)) ++lines;
    EXPECT_EQ(lines, 40u);
    // The clamped step lowers the residual too little for any trial: every iteration keeps α = 1/64.
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
              " [0: krok 1.0e6 λ 0.008 ‖f‖ 1.00e6→1.00e6 n1=+0.016]\n"
              " [1: krok 1.0e6 λ 0.008 ‖f‖ 1.00e6→1.00e6 n1=+0.031]\n");
    EXPECT_EQ(text.substr(text.rfind("NR-LS")), "NR-LS stuck: krok=1.000e6 ‖f‖=1.000e6 uzol#1 dx=1.000e0 v=0.9375\n");
}

TEST(NewtonDiagnostics, EntryPrintsOnlyUnderKuvVerbose) {
    const auto sys = linear_targets({3.0});
    const EnvVar nodes("NR_NODES", "1");
    {
        const EnvVar quiet("KUV_VERBOSE", nullptr);
        std::vector<double> x = {0.0};
        EXPECT_EQ(capture_stderr([&] { (void)newton_entry(sys, x, 1.0, 10); }), "");
    }
    const EnvVar verbose("KUV_VERBOSE", "");
    std::vector<double> x = {0.0};
    const std::string text = capture_stderr([&] { ASSERT_EQ(newton_entry(sys, x, 1.0, 10), true); });
    // Clamp 1 V: 1, 2, 3 V, then the vanishing step.
    EXPECT_EQ(text.substr(0, text.find("\n [3:")),
              " [0:1.0e0/1.00 n1=+1.000]\n [1:1.0e0/1.00 n1=+2.000]\n [2:1.0e0/1.00 n1=+3.000]");
}

// The seeded line search, handed the first step a caller solved at the start (as a block's
// predictor does), ends exactly where the plain one ends: same result, same bits in x and in every
// workspace array, same counters. The limiting history comes from another point (the step's
// start): near it the seed is taken, far from it the junctions are limited and the search must
// start afresh.
TEST(Newton, SeededLineSearchMatchesThePlainOneBitForBit) {
    const auto sys = system_of(3, {R{1, 0, 1e-2}, Isrc{1, 0, 0.05}, R{1, 2, 1e-3}, Diode{2, 0, 1e-14, 1.0, std::nullopt},
                                   R{2, 3, 1e-3}, Diode{3, 0, 1e-14, 1.0, std::nullopt}, R{1, 3, 1e-3}});
    struct Case {
        std::vector<double> start;
        std::uint64_t max_iter;
        std::uint64_t budget;  // work units granted beyond the present count
        double max_step;
    };
    constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {
        {{0.7, 0.7, 0.7}, 20, kAll, 30.0},      // near the solution
        {{0.0, 0.0, 0.0}, 20, kAll, 30.0},      // far: junction limiting and halvings
        {{5.0, 1.5, -2.0}, 20, kAll, 0.1},      // clamped steps
        {{5.0, 1.5, -2.0}, 20, kAll, 30.0},     // junctions above their critical voltage
        {{1.0, 0.9, 0.85}, 20, kAll, 30.0},
        {{0.0, 0.0, 0.0}, 3, kAll, 30.0},       // iterations run out
        {{0.0, 0.0, 0.0}, 20, 4, 30.0},         // work runs out mid-search
        {{0.0, 0.0, 0.0}, 20, 1, 30.0},         // work runs out before the first step
        {{0.0, 0.0, 0.0}, 0, kAll, 30.0},       // no iteration at all
        {{kNaN, 0.6, 0.6}, 20, kAll, 30.0},     // a NaN node: step not finite
        {{0.6, kNaN, 0.6}, 20, kAll, 30.0},     // a NaN junction: limited as well
        {{kInf, 0.6, 0.6}, 20, kAll, 30.0},
    };
    const auto bits_equal = [](const std::vector<double>& a, const std::vector<double>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };
    struct Setting {
        bool limiting;          // without limiting the first full steps are refused
        bool bypass;
        double history_offset;  // 0.3 V: both junctions limited
    };
    std::vector<Setting> settings;
    for (const bool limiting : {true, false}) {
        for (const bool bypass : {false, true}) {
            for (const double offset : {0.0, 0.01, 0.3}) settings.push_back({limiting, bypass, offset});
        }
    }
    for (const auto& [limiting, bypass, history_offset] : settings) {
        for (const Case& c : cases) {
            MnaSystem plain_sys = sys.clone(), seeded_sys = sys.clone();
            if (bypass) {
                plain_sys.set_bypass_tolerance(1e-3);
                seeded_sys.set_bypass_tolerance(1e-3);
            }
            auto plain = planned_workspace(sys, {0.7, 0.7, 0.7});
            auto seeded = planned_workspace(sys, {0.7, 0.7, 0.7});
            for (NewtonWorkspace* ws : {&plain, &seeded}) {
                ws->use_limiting = limiting;
                ws->tol = 1e-5;
                ws->work = 7;
                ws->work_budget = c.budget == kAll ? kAll : 7 + c.budget;
            }
            // Both take the caller's own first step, as a block's predictor does; only the seeded
            // search is told about it.
            const auto first_step = [&c, history_offset](const MnaSystem& s, NewtonWorkspace& ws) {
                eval_mna_sparse(s, c.start, 1.0, ws.jm, ws.f, ws.nz_positions);
                double norm = 0.0;
                for (double v : ws.f) norm += v * v;
                for (double& v : ws.f) v = -v;
                EXPECT_TRUE(ws.plan->solve(ws.jm, ws.f));
                std::copy(ws.f.begin(), ws.f.end(), ws.dx.begin());
                std::vector<double> history_at = c.start;
                for (double& v : history_at) v += history_offset;
                update_limit_history(s, history_at, ws.limit_hist);
                return norm;
            };
            std::vector<double> xs = c.start;
            const double phi0 = first_step(seeded_sys, seeded);
            const auto rs = newton_line_search_seeded(seeded_sys, xs, 1.0, c.max_iter, c.max_step, seeded, phi0);

            std::vector<double> xp = c.start;
            first_step(plain_sys, plain);
            const auto rp = newton_line_search(plain_sys, xp, 1.0, c.max_iter, c.max_step, plain);

            SCOPED_TRACE(testing::Message() << "start " << c.start[0] << " iterations " << c.max_iter << " budget "
                                            << c.budget << " bypass " << bypass << " limiting " << limiting
                                            << " history offset " << history_offset);
            ASSERT_TRUE(rs.has_value() && rp.has_value());
            EXPECT_EQ(*rs, *rp);
            EXPECT_TRUE(bits_equal(xs, xp));
            for (const auto member : {&NewtonWorkspace::jm, &NewtonWorkspace::f, &NewtonWorkspace::dx,
                                      &NewtonWorkspace::x_trial, &NewtonWorkspace::limit_hist}) {
                EXPECT_TRUE(bits_equal(seeded.*member, plain.*member));
            }
            EXPECT_EQ(seeded.work, plain.work);
            EXPECT_EQ(seeded.iterations, plain.iterations);
            EXPECT_EQ(seeded.dense_fallbacks, plain.dense_fallbacks);
            EXPECT_EQ(std::memcmp(&seeded.last_step, &plain.last_step, sizeof(double)), 0);
        }
    }
}

}  // namespace
}  // namespace solver
