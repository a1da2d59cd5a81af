// The stage's diode law, scalar solves against bisection, interpolation and eliminations.
#include "solver/front_back/stage_laws.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace solver::front_back {
namespace {

// Root of an increasing function on [lo, hi] by bisection to the last bit.
template <class F>
double bisect(F f, double lo, double hi) {
    // The 2000-pass cap bounds the loop, and the midpoint test stops it once lo and hi are
    // adjacent doubles, because their midpoint then rounds onto one of them.
    for (int k = 0; k < 2000 && lo < hi; ++k) {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi) break;
        (f(mid) < 0.0 ? lo : hi) = mid;
    }
    // The final bracket is at most one step of a double wide, so its midpoint serves as the
    // reference root.
    return 0.5 * (lo + hi);
}

// Past the knee at 40·nVt, the exponential is continued by its tangent line. The current keeps
// growing linearly with the knee's slope.
TEST(StageLaws, DiodeLawAndItsContinuation) {
    // Exact equality pins the constant to the last bit, so a change to how it is formed shows up
    // here.
    EXPECT_EQ(kStageNvt, 0.049890500000000004);
    const DiodeState at_knee = stage_diode(40.0 * kStageNvt, false);
    const DiodeState above = stage_diode(41.0 * kStageNvt, false);
    // The slope beyond the knee is the constant Is·e^40/nVt, whatever the voltage.
    EXPECT_DOUBLE_EQ(above.g, 19343955142.397488);
    // Just below the knee the exponential slope equals the line's slope, to 1e-12 of its size.
    EXPECT_NEAR(at_knee.g, above.g, above.g * 1e-12);  // the slope is continuous at the knee
    // Worked example: at 41·nVt the tangent gives Is·(e^40 + e^40·(41 − 40)) − Is = Is·(2e^40 −
    // 1).
    EXPECT_DOUBLE_EQ(above.i, kStageIs * (2.0 * std::exp(40.0) - 1.0));
    // Below the knee the plain exponential law applies to both the current and its slope.
    const DiodeState forward = stage_diode(0.6, false);
    EXPECT_DOUBLE_EQ(forward.i, kStageIs * (std::exp(0.6 / kStageNvt) - 1.0));
    EXPECT_DOUBLE_EQ(forward.g, kStageIs * std::exp(0.6 / kStageNvt) / kStageNvt);
}

// In fast mode, a diode biased below kStageCutoff is treated as off: it carries exactly −Is and
// has zero slope.
TEST(StageLaws, FastModeCutsReverseDiodesOff) {
    EXPECT_DOUBLE_EQ(kStageCutoff, -1.2472625);
    // −1.25 V lies below the cutoff and −1.24 V lies above it.
    const DiodeState cut = stage_diode(-1.25, true);
    EXPECT_EQ(cut.i, -kStageIs);
    EXPECT_EQ(cut.g, 0.0);
    const DiodeState exact = stage_diode(-1.25, false);
    // The exact law keeps a tiny positive slope even deep in reverse.
    EXPECT_GT(exact.g, 0.0);
    // Above the cutoff, fast mode changes nothing, down to the bit.
    EXPECT_EQ(stage_diode(-1.24, true).i, stage_diode(-1.24, false).i);
}

// Solves nVt·ln(i/Is + 1) + r·i = v, a diode in series with r. The diode drop is non-negative for
// i ≥ 0, so r·i ≤ v and v/r bounds the root from above.
double rectifier_reference(double v, double r) {
    return bisect([&](double i) { return kStageNvt * std::log(i / kStageIs + 1.0) + r * i - v; }, 0.0, v / r);
}

TEST(StageLaws, RectifierCurrentAgainstBisection) {
    struct Case {
        double v, r, start;
    };
    // Each case pairs a drive voltage and a resistance with a starting current. The non-zero
    // starts check that a warm start still reaches the same root.
    const Case cases[] = {{0.3, 47000, 0}, {0.6, 47000, 0}, {1.0, 47000, 0},  {3.0, 47000, 0},
                          {12.0, 47000, 0}, {0.8, 63956, 0}, {5.0, 104000, 0}, {2.0, 57000, 1e-5},
                          {2.0, 57000, 1e-4}, {0.5, 47000, 2e-6}, {9.0, 63956, 3e-5}};
    for (const Case& c : cases) {
        const double ref = rectifier_reference(c.v, c.r);
        // The last argument acts as a relative tolerance: the result must lie within ref·tol of
        // the bisection root.
        EXPECT_NEAR(rectifier_current(c.v, c.r, c.start, 1e-9), ref, ref * 1e-9) << c.v << " V, " << c.r;
        EXPECT_NEAR(rectifier_current(c.v, c.r, c.start, 1e-5), ref, ref * 1e-5) << c.v << " V, " << c.r;
    }
}

// Sweeps 0.05 V to 20 V, warm-starting each solve from the previous current as the stage does.
TEST(StageLaws, RectifierFollowsASweepFromItsLastCurrent) {
    double start = 0.0;
    for (int k = 1; k <= 400; ++k) {
        const double v = 0.05 * k;
        const double i = rectifier_current(v, 47000.0, start, 1e-9);
        const double ref = rectifier_reference(v, 47000.0);
        ASSERT_NEAR(i, ref, ref * 1e-9) << v;
        start = i;
    }
}

// A drive that is zero, negative or NaN yields exactly zero current, whatever the starting
// current.
TEST(StageLaws, RectifierWithoutDriveCarriesNothing) {
    EXPECT_EQ(rectifier_current(0.0, 47000.0, 1e-3, 1e-9), 0.0);
    EXPECT_EQ(rectifier_current(-2.0, 47000.0, 1e-3, 1e-9), 0.0);
    EXPECT_EQ(rectifier_current(std::nan(""), 47000.0, 1e-3, 1e-9), 0.0);
}

// The detector node splits its current between the 56 kΩ and a diode to ground. For w ≥ 0 the
// diode carries a non-negative current, so w ≤ 56000·current.
double detector_reference(double current) {
    return bisect(
        [&](double w) { return w / 56000.0 + kStageIs * (std::exp(w / kStageNvt) - 1.0) - current; }, 0.0,
        56000.0 * current);
}

TEST(StageLaws, DetectorVoltageAgainstBisection) {
    for (double current : {2e-5, 5e-5, 1e-4, 2e-4, 3e-4}) {
        const double ref = detector_reference(current);
        // Here the tolerance is absolute, in volts, and 0.5 V is the starting guess.
        EXPECT_NEAR(detector_voltage(current, 0.5, 1e-7), ref, 1e-7) << current;
        EXPECT_NEAR(detector_voltage(current, 0.5, 1e-4), ref, 1e-4) << current;
    }
    // From its last value, as the stage carries it, down to currents where the
    // 56 kΩ takes almost all of it.
    double w = 0.5;
    // Shrinks the current by 3% a step, about 414 steps from 3e-4 A down to 1e-9 A.
    for (double current = 3e-4; current > 1e-9; current *= 0.97) {
        w = detector_voltage(current, w, 1e-7);
        ASSERT_NEAR(w, detector_reference(current), 1e-7) << current;
    }
}

TEST(StageLaws, CatmullRomIsExactForQuadraticsAndKnownForCubics) {
    const auto quadratic = [](double t) { return 0.3 - 1.7 * t + 0.45 * t * t; };
    const auto cubic = [](double t) { return 0.3 - 1.7 * t + 0.45 * t * t + 0.8 * t * t * t; };
    for (double r : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        // The curve passes through samples at t = −1, 0, 1 and 2, and r runs between the middle
        // two points.
        EXPECT_NEAR(catmull_rom(quadratic(-1), quadratic(0), quadratic(1), quadratic(2), r), quadratic(r), 1e-14);
        // Central-difference tangents miss the cubic term by exactly a3·r(r − 1)(2r − 1).
        EXPECT_NEAR(catmull_rom(cubic(-1), cubic(0), cubic(1), cubic(2), r) - cubic(r),
                    0.8 * r * (r - 1.0) * (2.0 * r - 1.0), 1e-14);
    }
}

// A network Jacobian as the stage assembles it, with random diode slopes.
StageMatrix network_matrix(std::mt19937_64& rng) {
    // Slopes are log-uniform from 1e-12 S to 10 S, covering both cut-off and strongly conducting
    // diodes.
    std::uniform_real_distribution<double> exponent(-12.0, 1.0);
    double g[4];
    for (double& x : g) x = std::pow(10.0, exponent(rng));
    const double gs = 1.0 / 1800.0;
    StageMatrix j{};
    // The matrix is symmetric. Each diode slope couples one pair of nodes: node 2 touches only
    // node 0, and node 4 touches only node 3, through gs.
    j[0] = {1.0 / 220 + g[0] + g[1] + g[2], -g[1], -g[2], -g[0], 0.0};
    j[1] = {-g[1], 0.19 + 1e-6 + g[1] + g[3], 0.0, -g[3], 0.0};
    j[2] = {-g[2], 0.0, 0.96 + 1.0 / 90000 + g[2], 0.0, 0.0};
    j[3] = {-g[0], -g[3], 0.0, gs + g[3] + g[0], -gs};
    j[4] = {0.0, 0.0, 0.0, -gs, 0.0192 + 1.0 / 470000 + gs};
    return j;
}

// Returns the largest absolute entry of j·x − rhs.
double residual(const StageMatrix& j, const StageVector& x, const StageVector& rhs) {
    double worst = 0.0;
    for (int r = 0; r < 5; ++r) {
        double s = -rhs[r];
        for (int c = 0; c < 5; ++c) s += j[r][c] * x[c];
        worst = std::max(worst, std::abs(s));
    }
    return worst;
}

TEST(StageLaws, StructuredAndPivotingEliminationAgree) {
    // A fixed seed makes the 200 random systems the same on every run.
    std::mt19937_64 rng(19);
    std::uniform_real_distribution<double> value(-1e-2, 1e-2);
    for (int n = 0; n < 200; ++n) {
        const StageMatrix j = network_matrix(rng);
        const StageVector rhs{value(rng), value(rng), value(rng), value(rng), value(rng)};
        const StageVector a = solve_structured(j, rhs);
        const StageVector b = solve_pivoting(j, rhs);
        // The tolerance is relative for large entries and absolute near zero.
        for (int k = 0; k < 5; ++k) ASSERT_NEAR(a[k], b[k], 1e-9 * (1.0 + std::abs(b[k])));
        EXPECT_LT(residual(j, a, rhs), 1e-14);
    }
}

TEST(StageLaws, StructuredEliminationFallsBackOnAWeakPivot) {
    // A zero first pivot: the fixed order cannot eliminate with it.
    StageMatrix j{};
    // j[0][0] is zero, so the fixed elimination order has no usable first pivot.
    j[0] = {0.0, 1.0, 0.0, 0.0, 0.0};
    j[1] = {2.0, 0.5, 0.0, 0.0, 0.0};
    j[2] = {0.0, 0.0, 3.0, 0.0, 0.0};
    j[3] = {1.0, 0.0, 0.0, 4.0, 1.0};
    j[4] = {0.0, 0.0, 0.0, 1.0, 5.0};
    const StageVector rhs{1.0, 2.0, 3.0, 4.0, 5.0};
    const StageVector x = solve_structured(j, rhs);
    // Beyond a finite answer, the residual shows that the system really was solved.
    EXPECT_LT(residual(j, x, rhs), 1e-14);
    for (double v : x) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace solver::front_back
