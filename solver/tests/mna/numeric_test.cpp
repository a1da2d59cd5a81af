// The table-driven logarithm against the library one, and the knees of the
// exponential, softplus and tanh helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "solver/mna/numeric.hpp"

namespace solver {
namespace {

// Positive infinity, used as the direction for nextafter and as the expected result of the special
// cases.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Distance in units of the last place of the correctly rounded long-double result.
double ulps_from_exact(double got, double x) {
    // Reference logarithm in long double, rounded to double only afterwards.
    const long double exact = std::log(static_cast<long double>(x));
    const double rounded = static_cast<double>(exact);
    // One ulp is the gap above the rounded magnitude: for x near e it is 2^-52. At x = 1 it would
    // be the smallest subnormal, hence the skip in the loop near one.
    const double ulp = std::nextafter(std::fabs(rounded), kInf) - std::fabs(rounded);
    // The difference stays in long double so it is not rounded before dividing by the ulp.
    return static_cast<double>(std::fabs(static_cast<long double>(got) - exact)) / ulp;
}

TEST(FastLn, WithinOneUlpAcrossTheWholeRange) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> exponent(-1020.0, 1020.0);
    double worst = 0.0;
    for (int i = 0; i < 200000; ++i) {
        // Mantissa in [1, 2) times 2^e, with e truncated from (−1020, 1020), giving normal doubles
        // from about 2^−1019 to 2^1020.
        const double x = std::ldexp(1.0 + std::generate_canonical<double, 53>(rng), static_cast<int>(exponent(rng)));
        worst = std::max(worst, ulps_from_exact(fast_ln(x), x));
    }
    EXPECT_LE(worst, 1.1);
}

TEST(FastLn, NearOneWhereCancellationBites) {
    double worst = 0.0;
    // About 10800 points; repeated addition drifts, so x rarely equals 1.0 exactly.
    for (double x = 0.98; x < 1.02; x += 3.7e-6) {
        if (x == 1.0) continue;
        worst = std::max(worst, ulps_from_exact(fast_ln(x), x));
    }
    EXPECT_LE(worst, 1.5);
    EXPECT_EQ(fast_ln(1.0), 0.0);
}

TEST(FastLn, TableRowBoundariesAndPowersOfTwo) {
    for (int j = 0; j <= 256; ++j) {
        const double x = 1.0 + j / 256.0;
        EXPECT_LE(ulps_from_exact(fast_ln(x), x), 1.1) << x;
        EXPECT_LE(ulps_from_exact(fast_ln(std::nextafter(x, 0.0)), std::nextafter(x, 0.0)), 1.1) << x;
    }
    // Every seventh exponent from −1074 (the smallest subnormal) to 1019, where the exact answer
    // is k·ln 2.
    for (int k = -1074; k <= 1023; k += 7) EXPECT_DOUBLE_EQ(fast_ln(std::ldexp(1.0, k)), k * std::log(2.0)) << k;
}

TEST(FastLn, SpecialValues) {
    EXPECT_EQ(fast_ln(0.0), -kInf);
    EXPECT_EQ(fast_ln(-0.0), -kInf);
    EXPECT_TRUE(std::isnan(fast_ln(-1.0)));
    EXPECT_TRUE(std::isnan(fast_ln(-kInf)));
    EXPECT_EQ(fast_ln(kInf), kInf);
    EXPECT_TRUE(std::isnan(fast_ln(std::numeric_limits<double>::quiet_NaN())));
    // Subnormals.
    for (const double x : {5e-324, 1e-310, 2.2e-308, std::numeric_limits<double>::denorm_min() * 3}) {
        EXPECT_DOUBLE_EQ(fast_ln(x), std::log(x)) << x;
    }
    EXPECT_DOUBLE_EQ(fast_ln(std::numeric_limits<double>::max()), std::log(std::numeric_limits<double>::max()));
}

TEST(LimitedExp, KneeIsStrictAndContinuesAsTheTangent) {
    EXPECT_EQ(kExpAtKnee, std::exp(40.0));
    const ValueSlope at = limited_exp(40.0);
    EXPECT_EQ(at.value, kExpAtKnee);
    EXPECT_EQ(at.slope, kExpAtKnee);
    // Past the knee the tangent continues: e^40 + e^40·(41 − 40) = 2·e^40, and the slope stays
    // e^40.
    const ValueSlope beyond = limited_exp(41.0);
    EXPECT_EQ(beyond.value, 2.0 * kExpAtKnee);
    EXPECT_EQ(beyond.slope, kExpAtKnee);
    const ValueSlope below = limited_exp(-3.0);
    EXPECT_EQ(below.value, std::exp(-3.0));
    EXPECT_EQ(below.slope, std::exp(-3.0));
    // The tangent gives e^40·(u − 39), about 2.4e217 for u = 1e200.
    EXPECT_EQ(limited_exp(1e200).value, kExpAtKnee * (1e200 - 39.0));  // no overflow where e^u would
    EXPECT_TRUE(std::isnan(limited_exp(std::numeric_limits<double>::quiet_NaN()).value));
}

TEST(SatTanh, SaturationAndSmallArguments) {
    EXPECT_LT(sat_tanh(18.0), 1.0);
    EXPECT_EQ(sat_tanh(20.0), 1.0);
    EXPECT_EQ(sat_tanh(-20.0), -1.0);
    // Tiny arguments come back unchanged, as the cubic term of tanh x is below half an ulp of x.
    EXPECT_EQ(sat_tanh(1e-9), 1e-9);
    EXPECT_EQ(sat_tanh(-3.6e-9), -3.6e-9);
    EXPECT_TRUE(std::isnan(sat_tanh(std::numeric_limits<double>::quiet_NaN())));
    for (double x = -19.0; x <= 19.0; x += 0.173) EXPECT_NEAR(sat_tanh(x), std::tanh(x), 2e-16) << x;
    // Steps by a factor 3.1, with a tolerance proportional to x.
    for (double x = 3.7e-9; x < 1e-3; x *= 3.1) EXPECT_NEAR(sat_tanh(x), std::tanh(x), 2e-16 * x) << x;
}

TEST(Softplus, LogarithmicUpToThirtyLinearBeyond) {
    const double w = 0.064625;
    const SoftplusEval at = softplus(30.0, w);
    // At exactly 30 the logarithmic form still holds; just above it, veff is exactly x·w and sigma
    // is 1.
    EXPECT_DOUBLE_EQ(at.veff, w * std::log1p(std::exp(30.0)));
    EXPECT_LT(at.sigma, 1.0);
    const SoftplusEval beyond = softplus(30.000001, w);
    EXPECT_EQ(beyond.veff, 30.000001 * w);
    EXPECT_EQ(beyond.sigma, 1.0);
    const SoftplusEval zero = softplus(0.0, w);
    EXPECT_DOUBLE_EQ(zero.veff, w * std::log(2.0));
    EXPECT_DOUBLE_EQ(zero.sigma, 0.5);
    // e^−800 underflows, so both results are exactly zero.
    const SoftplusEval off = softplus(-800.0, w);
    EXPECT_EQ(off.veff, 0.0);
    EXPECT_EQ(off.sigma, 0.0);
}

TEST(SaturatingCharge, TanhLawAndLinearFallback) {
    // A zero second argument selects the linear law: value 1e-6·2 and slope equal to the first
    // argument. A negative second argument does the same.
    const ValueSlope lin = saturating_charge(1e-6, 0.0, 2.0);
    EXPECT_EQ(lin.value, 2e-6);
    EXPECT_EQ(lin.slope, 1e-6);
    EXPECT_EQ(saturating_charge(1e-6, -1.0, 2.0).value, 2e-6);
    const ValueSlope sat = saturating_charge(1e-6, 1e-6, 2.0);
    // Equal first and second arguments give 1e-6·tanh(2), and the slope is its derivative in the
    // third argument, 1e-6·sech²(2).
    EXPECT_DOUBLE_EQ(sat.value, 1e-6 * std::tanh(2.0));
    EXPECT_DOUBLE_EQ(sat.slope, 1e-6 * (1.0 - std::tanh(2.0) * std::tanh(2.0)));
}

}  // namespace
}  // namespace solver
