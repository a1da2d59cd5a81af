// The transformer step: Langevin function, residual slope, rest, DC blocking, hysteresis.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "trafo/langevin.hpp"
#include "trafo/trafo_state.hpp"

namespace trafo {
namespace {

constexpr double RATE = 96000.0;
constexpr double R_SOURCE = 2000.0;

TrafoState fresh() { return make_trafo_state(TrafoModel::embedded(true), 1.0 / RATE, R_SOURCE); }

TEST(Langevin, MatchesLongDoubleReferenceAcrossAllBranches) {
    for (const double x : {1e-6, 9e-4, 1.1e-3, 0.05, 0.7, 3.0, 19.9, 20.1, 29.0, 31.0, 200.0}) {
        for (const double sx : {x, -x}) {
            const long double lx = sx;
            long double ref = 0.0L;
            long double ref_slope = 0.0L;
            if (x < 0.1) {  // series: the closed form cancels even in long double
                const long double x2 = lx * lx;
                ref = lx * (1.0L / 3 - x2 / 45 + 2 * x2 * x2 / 945 - x2 * x2 * x2 / 4725);
                ref_slope = 1.0L / 3 - x2 / 15 + 2 * x2 * x2 / 189 - x2 * x2 * x2 / 675;
            } else {
                ref = std::cosh(lx) / std::sinh(lx) - 1.0L / lx;
                ref_slope = 1.0L / (lx * lx) - 1.0L / (std::sinh(lx) * std::sinh(lx));
            }
            // 1/tanh(x) - 1/x gives up digits for small x: allow for that loss, no more.
            const Langevin l = langevin(sx);
            EXPECT_NEAR(l.value, static_cast<double>(ref), 1e-13 / x + 1e-14) << sx;
            EXPECT_NEAR(l.slope, static_cast<double>(ref_slope), 1e-12 / (x * x) + 1e-14) << sx;
        }
    }
}

// Just above the series branch coth(x) - 1/x cancels: L is about x/3, coth(x) about 1/x. The
// difference must lose no more than the rounding of coth itself (a few ulp of 1/x), or the
// noise in the residual outgrows the Newton tolerance on H and the iteration cannot settle.
TEST(Langevin, JustAboveTheSeriesBranchLosesOnlyTheRoundingOfCoth) {
    for (const double x : {1.0001e-3, 1.3e-3, 2e-3, 4.7e-3, 1e-2, 3e-2, 4.99e-2, 5.01e-2, 8e-2}) {
        for (const double sx : {x, -x}) {
            const long double lx = sx;
            const long double x2 = lx * lx;
            // Series to x^10: the first term left out is below 1e-21 of L here.
            const long double ref = lx * (1.0L / 3 - x2 / 45 + 2 * x2 * x2 / 945 - x2 * x2 * x2 / 4725 +
                                          2 * x2 * x2 * x2 * x2 / 93555);
            const long double ref_slope =
                1.0L / 3 - x2 / 15 + 2 * x2 * x2 / 189 - x2 * x2 * x2 / 675 + 2 * x2 * x2 * x2 * x2 / 10395;
            const Langevin l = langevin(sx);
            EXPECT_NEAR(l.value, static_cast<double>(ref), 2e-15 / x) << sx;
            EXPECT_NEAR(l.slope, static_cast<double>(ref_slope), 2e-15 / (x * x)) << sx;
        }
    }
}

TEST(TrafoStep, SlopeMatchesFiniteDifferenceOfTheResidual) {
    TrafoState s = fresh();
    for (int i = 0; i < 200; ++i) trafo_step(s, 20.0 * std::sin(2.0 * std::numbers::pi * 50.0 * i / RATE));
    const TrafoModel& m = s.model;
    StepConstants k;
    k.r_total = s.r_source + m.rp;
    k.admittance = 1.0 / m.rc + 0.3e-3;
    k.i_hist = 1e-4;
    k.emf_per_b = 2.0 * m.n1 * m.ae / s.dt;
    // Both above and below the last H, away from the branch switch at H = h.
    for (const double offset : {3.0, -3.0, 40.0, -40.0}) {
        const double h = s.h + offset;
        const double d = 1e-5 * std::fabs(offset);
        const double fd = (jiles_atherton_slope(s, k, 1.0, h + d).f - jiles_atherton_slope(s, k, 1.0, h - d).f) / (2 * d);
        const double slope = jiles_atherton_slope(s, k, 1.0, h).slope;
        EXPECT_NEAR(slope, fd, 1e-5 * std::fabs(fd)) << offset;
    }
}

TEST(JilesAtherton, IrreversiblePartWaitsUntilTheAnhystereticCurveIsCrossed) {
    TrafoState s = fresh();
    const TrafoModel& m = s.model;
    s.h = 10.0;
    const double m_an = m.ms * langevin(s.h / m.a).value;
    s.m_irr = m_an + 50000.0;  // above the anhysteretic value, as after a falling branch
    StepConstants k;
    k.r_total = s.r_source + m.rp;
    k.emf_per_b = 2.0 * m.n1 * m.ae / s.dt;
    // Rising H pushes away from M_irr's side: M_irr stays put.
    const CorePoint up = jiles_atherton_slope(s, k, 0.0, 10.5);
    EXPECT_EQ(up.m_irr, s.m_irr);
    // Falling H moves M_irr toward M_an.
    const CorePoint down = jiles_atherton_slope(s, k, 0.0, 9.5);
    EXPECT_LT(down.m_irr, s.m_irr);
    EXPECT_GT(down.m_irr, m.ms * langevin(9.5 / m.a).value);
    // No change of H, no change of M_irr.
    EXPECT_EQ(jiles_atherton_slope(s, k, 0.0, 10.0).m_irr, s.m_irr);
}

TEST(TrafoStep, ZeroInputStaysAtRest) {
    TrafoState s = fresh();
    trafo_step(s, 0.0);
    EXPECT_LE(std::fabs(s.h), 1e-10);
    EXPECT_GT(s.iterations, 1u);  // the first guess is thrown out and the iteration closes in on 0
    // What moves is only the iteration's own residue: H within its tolerance of 0, nanovolts at the load.
    double worst_h = 0.0, worst_v = 0.0;
    for (int i = 0; i < 5000; ++i) {
        trafo_step(s, 0.0);
        worst_h = std::max(worst_h, std::fabs(s.h));
        worst_v = std::max(worst_v, std::fabs(s.v_out));
    }
    std::printf("zero input, 5000 steps: largest |H| %.3g A/m, largest |v_out| %.3g V\n", worst_h, worst_v);
    EXPECT_LE(worst_h, 1e-10);
    EXPECT_LE(worst_v, 1e-8);
    EXPECT_EQ(s.failed_steps, 0u);
}

TEST(TrafoStep, ConstantInputDecaysAtTheLoadWhileMagnetisingCurrentGrows) {
    TrafoState s = fresh();
    const double v = 1.0;
    double first = 0.0;
    for (int i = 0; i < 200; ++i) first = trafo_step(s, v).v_out;
    const double i_early = s.i_primary;
    EXPECT_GT(first, 0.5 * v);  // the step passes at first
    TrafoOutput out;
    for (int i = 0; i < int(RATE); ++i) out = trafo_step(s, v);  // one second
    EXPECT_LT(std::fabs(out.v_out), 0.01 * first);
    EXPECT_GT(out.i_primary, i_early);
    EXPECT_EQ(s.failed_steps, 0u);
}

TEST(TrafoStep, LargeLowFrequencySineTracesAHysteresisLoop) {
    TrafoState s = fresh();
    const double f = 20.0;
    const int period = int(RATE / f);
    double b_rising = NAN, b_falling = NAN;
    double last_h = 0.0;
    for (int i = 0; i < 3 * period; ++i) {
        trafo_step(s, 60.0 * std::sin(2.0 * std::numbers::pi * f * i / RATE));
        if (i >= 2 * period) {  // second full period: the loop has formed
            if (last_h < 0.0 && s.h >= 0.0) b_rising = s.b;
            if (last_h > 0.0 && s.h <= 0.0) b_falling = s.b;
        }
        last_h = s.h;
    }
    ASSERT_FALSE(std::isnan(b_rising));
    ASSERT_FALSE(std::isnan(b_falling));
    // Remanence: at H = 0 the flux still points the way it came from.
    EXPECT_LT(b_rising, 0.0);
    EXPECT_GT(b_falling, 0.0);
    EXPECT_EQ(s.failed_steps, 0u);
}

// Once Newton has reached the root to the last bit its next correction no longer moves the
// trial point, which is also the end of the bracket; the iteration keeps that point instead
// of starting a bisection of a bracket several k wide (some forty iterations for the same
// root). Steps that need more than 30 iterations stay rare on signals of every size.
TEST(TrafoStep, ConvergedTrialPointEndsTheIteration) {
    struct Case {
        double freq, peak;
    };
    for (const Case c : {Case{20.0, 60.0}, Case{100.0, 10.0}, Case{1000.0, 2.0}, Case{440.0, 20.0}, Case{50.0, 0.01}}) {
        TrafoState s = fresh();
        int long_steps = 0;
        constexpr int steps = 9600;  // 0.1 s
        for (int n = 0; n < steps; ++n) {
            const std::uint64_t before = s.iterations;
            trafo_step(s, c.peak * std::sin(2.0 * std::numbers::pi * c.freq * n / RATE));
            if (s.iterations - before > 30) ++long_steps;
        }
        std::printf("%6.0f Hz %6.2f V: %.3f iterations per step, %d of %d steps over 30\n", c.freq, c.peak,
                    static_cast<double>(s.iterations) / steps, long_steps, steps);
        EXPECT_LE(long_steps, steps / 200) << c.freq << " Hz " << c.peak << " V";
        EXPECT_EQ(s.failed_steps, 0u);
    }
}

// Two states stepped as a pair end exactly where two single steps leave them, also when one
// state needs many more iterations than the other (silence or a quiet tone beside a saturating
// one, an absurd drive beside a plain one).
TEST(TrafoStepPair, GivesExactlyTheResultsOfTwoSingleSteps) {
    struct Case {
        double freq_a, peak_a, freq_b, peak_b;
    };
    for (const Case c : {Case{100.0, 10.0, 137.0, 10.0}, Case{20.0, 60.0, 1000.0, 0.01}, Case{440.0, 0.0, 50.0, 40.0},
                         Case{100.0, 1e12, 100.0, 1.0}}) {
        TrafoState a1 = fresh(), b1 = fresh(), a2 = fresh(), b2 = fresh();
        for (int n = 0; n < 4800; ++n) {
            const double va = c.peak_a * std::sin(2.0 * std::numbers::pi * c.freq_a * n / RATE);
            const double vb = c.peak_b * std::sin(2.0 * std::numbers::pi * c.freq_b * n / RATE);
            const TrafoOutput oa = trafo_step(a1, va);
            const TrafoOutput ob = trafo_step(b1, vb);
            const auto pair = trafo_step_pair(a2, va, b2, vb);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(pair[0].v_out), std::bit_cast<std::uint64_t>(oa.v_out)) << n;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(pair[0].i_primary), std::bit_cast<std::uint64_t>(oa.i_primary)) << n;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(pair[1].v_out), std::bit_cast<std::uint64_t>(ob.v_out)) << n;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(pair[1].i_primary), std::bit_cast<std::uint64_t>(ob.i_primary)) << n;
        }
        for (const auto& [single, paired] : {std::pair{&a1, &a2}, std::pair{&b1, &b2}}) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(single->h), std::bit_cast<std::uint64_t>(paired->h));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(single->dh), std::bit_cast<std::uint64_t>(paired->dh));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(single->m_irr), std::bit_cast<std::uint64_t>(paired->m_irr));
            EXPECT_EQ(single->iterations, paired->iterations);
            EXPECT_EQ(single->failed_steps, paired->failed_steps);
        }
        std::printf("%g Hz %g V / %g Hz %g V: iterations %llu / %llu, failed %llu / %llu\n", c.freq_a, c.peak_a,
                    c.freq_b, c.peak_b, static_cast<unsigned long long>(a1.iterations),
                    static_cast<unsigned long long>(b1.iterations), static_cast<unsigned long long>(a1.failed_steps),
                    static_cast<unsigned long long>(b1.failed_steps));
    }
}

}  // namespace
}  // namespace trafo
