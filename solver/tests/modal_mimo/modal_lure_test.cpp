// The modal Lur'e model: construction checks, the Newton solve of its channels against an
// independent long-double reference, the operating point, saturation and the linear case.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mimo_models.hpp"
#include "solver/modal_mimo/modal_lure.hpp"
#include "test_support/allocation_counter.hpp"

namespace solver {
namespace {

// Two states, one external input (input 0) and one channel current (input 1); outputs: one
// external output, then the two voltages whose difference is the channel input.
MimoLinearModel one_channel_probe(double d_plus, double d_minus) {
    // Matrices are row-major. State 0 receives 0.5·in + 40·v and state 1 receives 0.2·in − 15·v.
    // Output rows 1 and 2 are the channel voltages, so the channel feed-through is d_plus −
    // d_minus; for example −30 − (−10) = −20.
    MimoLinearModel lin;
    lin.n = 2;
    lin.m = 2;
    lin.p = 3;
    lin.a = {0.6, 0.1, 0.0, 0.3};
    lin.b = {0.5, 40.0, 0.2, -15.0};
    lin.c = {1.0, -0.5, 0.4, 0.2, 0.1, -0.3};
    lin.d = {0.7, 25.0, 0.9, d_plus, 0.3, d_minus};
    lin.w = {0.0, 0.0};
    lin.x_op = {0.2, -0.1};
    lin.y0 = {1.5, 0.05, 0.03};  // channel input 0.02 V at the operating point
    return lin;
}

// The fields are conductance 0.01, knee 0.05 and depth 0.8. The element law is g·(e −
// depth·knee·tanh(e/knee)), whose slope falls to g·(1 − 0.8) = 0.2·g near e = 0.
constexpr LureChannelParams kDeadBand{0.01, 0.05, 0.8};

// The names differ between the two records: the probe's u is the model's input count m, and the
// probe's m is the output count p.
StateProbe as_state_probe(const MimoLinearModel& lin) {
    StateProbe p;
    p.a = lin.a;
    p.b = lin.b;
    p.c = lin.c;
    p.d = lin.d;
    p.drift = lin.w;
    p.x0 = lin.x_op;
    p.y0 = lin.y0;
    p.n = lin.n;
    p.u = lin.m;
    p.m = lin.p;
    return p;
}

// The element current minus its linearisation at e_op, all in long double.
long double correction(const LureChannelParams& ch, long double e_op, long double e) {
    // law is the element current. slope is its derivative at e_op, g·(1 − depth·(1 − tanh²)).
    const auto law = [&](long double x) { return ch.conductance * (x - ch.depth * ch.knee * std::tanh(x / ch.knee)); };
    const long double t = std::tanh(e_op / ch.knee);
    const long double slope = ch.conductance * (1.0L - ch.depth * (1.0L - t * t));
    // The result is zero at e = e_op and has zero slope there, so a channel adds only what the
    // linear probe leaves out.
    return law(e) - law(e_op) - (e - e_op) * slope;
}

TEST(ModalLure, MatchesAnImplicitReferenceThroughTheDeadBand) {
    const MimoLinearModel lin = one_channel_probe(-30.0, -10.0);  // channel feed-through −20 Ω
    auto lure = ModalLure::create(lin, 1, std::vector{kDeadBand});
    ASSERT_TRUE(lure) << lure.error();
    ASSERT_EQ(lure->channel_count, 1u);
    EXPECT_DOUBLE_EQ(lure->d_nn[0], -20.0);
    EXPECT_DOUBLE_EQ(lure->channels[0].e_op, 0.02);

    std::vector<long double> x(lin.x_op.begin(), lin.x_op.end());
    const long double e_op = 0.02L;
    for (int k = 0; k < 80; ++k) {
        const double in = 0.3 * std::sin(0.21 * k);
        // Reference: solve v = correction(e0 + d_nn·v) by bisection (the map is monotone here).
        long double dx[2] = {x[0] - lin.x_op[0], x[1] - lin.x_op[1]};
        // The free channel input is (y0[1] − y0[2]) plus the c-row difference times dx plus the d
        // column-0 difference times in. Here c rows 1 and 2 are {0.4, 0.2} and {0.1, −0.3}, and
        // the d entries are 0.9 and 0.3.
        const long double e0 = (0.05L - 0.03L) + (0.4L - 0.1L) * dx[0] + (0.2L + 0.3L) * dx[1] + (0.9L - 0.3L) * in;
        // The bracket is [−1, 1], and 200 halvings shrink it below long-double resolution. mid −
        // correction(e0 − 20·mid) increases with mid, so a positive value means the root lies
        // below mid.
        long double lo = -1.0L, hi = 1.0L;
        for (int it = 0; it < 200; ++it) {
            const long double mid = 0.5L * (lo + hi);
            (mid - correction(kDeadBand, e_op, e0 - 20.0L * mid) > 0.0L ? hi : lo) = mid;
        }
        const long double v = 0.5L * (lo + hi);
        const std::vector<double> u{in, static_cast<double>(v)};
        // Feeding the solved v as input 1 gives the expected output and advances the reference
        // state for the next sample.
        const long double expected = mimo_test::reference_step(lin, x, u)[0];

        double out = 0.0;
        lure->step(std::span<const double>(&in, 1), std::span<double>(&out, 1));
        EXPECT_NEAR(out, static_cast<double>(expected), 1e-10) << k;
        EXPECT_NEAR(lure->v[0], static_cast<double>(v), 1e-12) << k;
    }
    // Some sample must need a second Newton step, but none may exceed 10. A total of at least 80
    // means each of the 80 samples runs at least one iteration.
    EXPECT_GE(lure->max_iterations, 2u);
    EXPECT_LE(lure->max_iterations, 10u);
    EXPECT_GE(lure->total_iterations, 80u);
}

// Two strongly coupled channels whose operating points sit outside the dead band: as a channel
// input sweeps through the band the Newton matrix needs row exchanges. Each sample's channel
// currents must solve the channel equations, and the outputs must be the linear model's for them.
TEST(ModalLure, CoupledChannelsSolveTheirEquations) {
    MimoLinearModel lin;
    lin.n = 2;
    lin.m = 3;
    lin.p = 5;
    lin.a = {0.7, 0.2, -0.1, 0.4};
    lin.b = {0.5, 3.0, -2.0, 0.2, -1.0, 4.0};
    lin.c = {1.0, 0.5, 0.3, 0.1, -0.2, 0.2, 0.6, -0.4, 0.0, 0.3};
    // Channel 0: rows 1 − 2, channel 1: rows 3 − 4; d_nn = [[−5, −40], [60, −3]].
    lin.d = {0.8, 2.0, -1.0,  //
             1.0, -6.0, -30.0,  //
             0.2, -1.0, 10.0,   //
             -0.9, 50.0, -4.0,  //
             0.1, -10.0, -1.0};
    lin.w = {0.0, 0.0};
    lin.x_op = {0.0, 0.0};
    lin.y0 = {0.3, 0.12, 0.02, 0.15, 0.05};  // e_op = 0.10 on both channels
    // Both knees are 0.02, so e_op = 0.10 lies five knees out, on the steep side of the band.
    const std::vector<LureChannelParams> params{{0.05, 0.02, 0.8}, {0.05, 0.02, 0.8}};
    auto lure = ModalLure::create(lin, 1, params);
    ASSERT_TRUE(lure) << lure.error();
    // Channel 0 uses rows 1−2 of columns 1 and 2: −6 − (−1) = −5 and −30 − 10 = −40. Channel 1
    // uses rows 3−4: 50 − (−10) = 60 and −4 − (−1) = −3.
    const std::vector<double> d_nn{-5.0, -40.0, 60.0, -3.0};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(lure->d_nn[i], d_nn[i], 1e-15) << i;

    const auto slope = [](long double e) {  // the two channels are alike
        const long double t = std::tanh(e / 0.02L), t_op = std::tanh(0.10L / 0.02L);
        return 0.05L * 0.8L * (t_op * t_op - t * t);  // g′(e) − g′(e_op)
    };
    std::vector<long double> x(2, 0.0L);
    int exchanges = 0;
    for (int k = 0; k < 60; ++k) {
        const double in = 0.3 * std::sin(0.17 * k);
        std::vector<long double> x_copy = x;
        // The free run, with both channel currents zero, is taken on a copy of x. Its row
        // differences are what lure->e0 must hold.
        const std::vector<long double> free = mimo_test::reference_step(lin, x_copy, {in, 0.0, 0.0});
        double out = 0.0;
        lure->step(std::span<const double>(&in, 1), std::span<double>(&out, 1));
        long double e[2];
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_NEAR(lure->e0[i], static_cast<double>(free[1 + 2 * i] - free[2 + 2 * i]), 1e-12) << k;
            // The channel equation is e = e0 + d_nn·v, and v must equal correction(e). The
            // tolerance is relative so that large currents are judged fairly.
            e[i] = lure->e0[i] + d_nn[2 * i] * lure->v[0] + d_nn[2 * i + 1] * lure->v[1];
            const long double g = correction(params[i], 0.10L, e[i]);
            EXPECT_NEAR(lure->v[i], static_cast<double>(g), 1e-12 + 1e-9 * std::abs(static_cast<double>(g))) << k;
        }
        // Newton matrix at the solution: is row 1's first entry the larger pivot?
        if (std::abs(d_nn[2] * slope(e[1])) > std::abs(1.0L - d_nn[0] * slope(e[0]))) ++exchanges;
        const std::vector<double> u{in, lure->v[0], lure->v[1]};
        const long double expected = mimo_test::reference_step(lin, x, u)[0];
        EXPECT_NEAR(out, static_cast<double>(expected), 1e-12) << k;
    }
    EXPECT_LT(lure->max_iterations, 10u);
    // At least one sample must need a row swap under partial pivoting; otherwise the pivoting path
    // would go untested.
    EXPECT_GT(exchanges, 0);
}

// The same numbers arriving as a MimoLinearModel or as a StateProbe must step bit-for-bit alike.
TEST(ModalLure, BuildsTheSameModelFromABlockEngineProbe) {
    const MimoLinearModel lin = one_channel_probe(-30.0, -10.0);
    auto from_linear = ModalLure::create(lin, 1, std::vector{kDeadBand});
    auto from_probe = ModalLure::create(as_state_probe(lin), 1, std::vector{kDeadBand});
    ASSERT_TRUE(from_linear) << from_linear.error();
    ASSERT_TRUE(from_probe) << from_probe.error();
    for (int k = 0; k < 10; ++k) {
        const double in = 0.1 * k;
        double a = 0.0, b = 0.0;
        from_linear->step(std::span<const double>(&in, 1), std::span<double>(&a, 1));
        from_probe->step(std::span<const double>(&in, 1), std::span<double>(&b, 1));
        EXPECT_EQ(a, b) << k;
    }
}

TEST(ModalLure, ProbeDimensionsMustFit) {
    struct Case {
        const char* name;
        std::size_t external_inputs;
        std::size_t channels;
    };
    // The probe has two inputs and three outputs.
    const std::vector<Case> cases{{"inputs one short", 0, 1}, {"inputs one over", 2, 1}, {"outputs too few", 0, 2}};
    const MimoLinearModel lin = one_channel_probe(-30.0, -10.0);
    for (const Case& c : cases) {
        const std::vector<LureChannelParams> params(c.channels, kDeadBand);
        const auto a = ModalLure::create(lin, c.external_inputs, params);
        ASSERT_FALSE(a) << c.name;
        EXPECT_EQ(a.error(), "ModalLure: rozmer sondy nesedí") << c.name;
        const auto b = ModalLure::create(as_state_probe(lin), c.external_inputs, params);
        ASSERT_FALSE(b) << c.name;
        EXPECT_EQ(b.error(), "ModalLure: rozmer sondy nesedí") << c.name;
    }
    MimoLinearModel unstable = lin;
    // An eigenvalue of 1 makes the modal build fail, and its message reaches the caller unchanged.
    unstable.a = {1.0, 0.0, 0.0, 0.5};
    const auto u = ModalLure::create(unstable, 1, std::vector{kDeadBand});
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error(), "modálny model nie je stabilný (|λ| ≥ 1)");
}

// With zero input, e0 equals e_op, so the correction is 0 and v stays 0. Each sample takes one
// iteration, and the output is y0[0] = 1.5.
TEST(ModalLure, RestsAtTheOperatingPointInOneIteration) {
    auto lure = ModalLure::create(one_channel_probe(-30.0, -10.0), 1, std::vector{kDeadBand});
    ASSERT_TRUE(lure) << lure.error();
    const double in = 0.0;
    for (int k = 0; k < 5; ++k) {
        double out = 0.0;
        lure->step(std::span<const double>(&in, 1), std::span<double>(&out, 1));
        EXPECT_NEAR(out, 1.5, 1e-15);
        EXPECT_NEAR(lure->v[0], 0.0, 1e-18);
    }
    EXPECT_EQ(lure->max_iterations, 1u);
    EXPECT_EQ(lure->total_iterations, 5u);
}

TEST(ModalLure, SaturatedChannelUsesAnExactUnitTanh) {
    // No channel feed-through, so one Newton step gives v = correction(e0); the knee is so small
    // that |e/E| is in the hundreds, where exp(2e/E) overflows.
    const LureChannelParams sharp{0.01, 1e-3, 0.8};
    struct Case {
        double in;
        double sign;
    };
    for (const Case c : {Case{0.5, 1.0}, Case{-0.5, -1.0}}) {
        auto lure = ModalLure::create(one_channel_probe(-10.0, -10.0), 1, std::vector{sharp});
        ASSERT_TRUE(lure) << lure.error();
        const LureChannel ch = lure->channels[0];
        double out = 0.0;
        lure->step(std::span<const double>(&c.in, 1), std::span<double>(&out, 1));
        // d_nn = −10 − (−10) = 0, and the state starts at x_op. So e = 0.02 + 0.6·in, that is 0.32
        // or −0.28, which is 320 or 280 knees.
        const double e = 0.02 + 0.6 * c.in;
        ASSERT_GT(std::abs(e / sharp.knee), 20.0);
        // With tanh exactly ±1 the law becomes g·(e − depth·knee·sign). The channel's stored g_op
        // and slope_op are then subtracted.
        const double g = (e - sharp.knee * sharp.depth * c.sign) * sharp.conductance - ch.g_op - (e - ch.e_op) * ch.slope_op;
        EXPECT_NEAR(lure->v[0], g, 1e-18) << c.in;
        // Output 0 reads d row 0: 0.7 for the external input and 25 for the channel current.
        EXPECT_NEAR(out, 1.5 + 0.7 * c.in + 25.0 * g, 1e-14) << c.in;
    }
}

// With no channels, both inputs are external and all three outputs are external. Each sample needs
// exactly one iteration.
TEST(ModalLure, WithoutChannelsIsThePlainLinearModel) {
    const MimoLinearModel lin = mimo_test::four_state_model();
    auto lure = ModalLure::create(lin, 2, {});
    ASSERT_TRUE(lure) << lure.error();
    std::vector<long double> x(lin.x_op.begin(), lin.x_op.end());
    for (int k = 0; k < 30; ++k) {
        const std::vector<double> u{std::cos(0.5 * k), 0.1 * k};
        const std::vector<long double> expected = mimo_test::reference_step(lin, x, u);
        std::vector<double> out(3);
        lure->step(u, out);
        for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(out[j], static_cast<double>(expected[j]), 1e-12) << k;
    }
    EXPECT_EQ(lure->max_iterations, 1u);
    EXPECT_EQ(lure->total_iterations, 30u);
}

// An engine without capacitors probes to a model without states: a static nonlinear map.
TEST(ModalLure, WithoutStatesIsAStaticMap) {
    // n stays 0 and a, b, c, w and x_op stay empty, so the model has no modes at all.
    MimoLinearModel lin;
    lin.m = 2;
    lin.p = 3;
    lin.d = {0.7, 25.0, 0.9, -10.0, 0.3, -10.0};
    lin.y0 = {1.5, 0.05, 0.03};
    auto lure = ModalLure::create(lin, 1, std::vector{kDeadBand});
    ASSERT_TRUE(lure) << lure.error();
    EXPECT_EQ(lure->modal.n, 0u);
    for (const double in : {0.0, 0.2, -0.4}) {
        double out = 0.0;
        lure->step(std::span<const double>(&in, 1), std::span<double>(&out, 1));
        // e = 0.02 + 0.6·in with d_nn = 0, so one Newton step gives the exact current.
        const long double v = correction(kDeadBand, 0.02L, 0.02L + 0.6L * in);
        EXPECT_NEAR(out, static_cast<double>(1.5L + 0.7L * in + 25.0L * v), 1e-12) << in;
    }
}

// NaN currents and corrections are left out of the tolerance and the step size, so the sample
// ends at once instead of iterating on garbage.
TEST(ModalLure, NotFiniteInputEndsTheSampleAtOnce) {
    auto lure = ModalLure::create(one_channel_probe(-30.0, -10.0), 1, std::vector{kDeadBand});
    ASSERT_TRUE(lure) << lure.error();
    const double in = std::numeric_limits<double>::quiet_NaN();
    double out = 0.0;
    lure->step(std::span<const double>(&in, 1), std::span<double>(&out, 1));
    EXPECT_EQ(lure->max_iterations, 1u);
    // The NaN reaches the output instead of being replaced.
    EXPECT_TRUE(std::isnan(out));
}

TEST(ModalLure, StateHandOverAndClear) {
    auto lure = ModalLure::create(one_channel_probe(-30.0, -10.0), 1, std::vector{kDeadBand});
    ASSERT_TRUE(lure) << lure.error();
    for (int k = 0; k < 6; ++k) {
        const double in = 0.2;
        double out = 0.0;
        lure->step(std::span<const double>(&in, 1), std::span<double>(&out, 1));
    }
    ASSERT_NE(lure->v[0], 0.0);
    const std::vector<double> x{0.7, -0.4};
    std::vector<double> work(2), back(2);
    // Loading a physical state zeroes both channel current vectors, and the state must read back
    // to 1e-14.
    lure->load_physical_state(x, work);
    EXPECT_EQ(lure->v[0], 0.0);
    EXPECT_EQ(lure->v_prev[0], 0.0);
    lure->to_physical_state(back, work);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_NEAR(back[i], x[i], 1e-14) << i;

    const double in = 0.2;
    double out = 0.0;
    lure->step(std::span<const double>(&in, 1), std::span<double>(&out, 1));
    lure->clear_state();
    EXPECT_EQ(lure->v[0], 0.0);
    EXPECT_EQ(lure->v_prev[0], 0.0);
    lure->to_physical_state(back, work);
    // Even after a step, clear_state returns to x_op = {0.2, −0.1} exactly.
    EXPECT_EQ(back[0], 0.2);
    EXPECT_EQ(back[1], -0.1);
}

TEST(ModalLure, StepAllocatesNothing) {
    auto lure = ModalLure::create(one_channel_probe(-30.0, -10.0), 1, std::vector{kDeadBand});
    ASSERT_TRUE(lure) << lure.error();
    double out = 0.0;
    // The counter is global and must not change over 100 steps, so step only reuses buffers sized
    // at create.
    const std::uint64_t before = kuv::testing::allocation_count();
    for (int k = 0; k < 100; ++k) {
        const double in = 0.3 * std::sin(0.1 * k);
        lure->step(std::span<const double>(&in, 1), std::span<double>(&out, 1));
    }
    EXPECT_EQ(kuv::testing::allocation_count(), before);
}

}  // namespace
}  // namespace solver
