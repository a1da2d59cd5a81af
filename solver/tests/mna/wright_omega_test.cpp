// Wright omega against an independent long-double Halley iteration, and the
// interpolation table against the function.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "solver/mna/wright_omega.hpp"

namespace solver {
namespace {

// Reference: Halley on w + ln w = x in long double, iterated to a fixed point
// from a guess of its own.
long double omega_reference(long double x) {
    long double w = x > 1.0L ? x - std::log(x) : std::exp(x);
    for (int i = 0; i < 200; ++i) {
        const long double r = w + std::log(w) - x;
        const long double p = 1.0L / w + 1.0L;
        long double next = w - r / (p + r / (2.0L * p * w * w));
        if (!(next > 0.0L)) next = w / 2.0L;
        if (next == w) break;
        w = next;
    }
    return w;
}

double relative_error(double got, long double exact) {
    return static_cast<double>(std::fabs((static_cast<long double>(got) - exact) / exact));
}

TEST(WrightOmega, AgreesWithHighPrecisionHalleyAcrossItsRange) {
    double worst = 0.0;
    double worst_x = 0.0;
    for (double x = -25.0; x <= 1e6; x = x < 100.0 ? x + 0.00731 : x * 1.0173) {
        const double e = relative_error(wright_omega(x), omega_reference(x));
        if (e > worst) {
            worst = e;
            worst_x = x;
        }
    }
    EXPECT_LE(worst, 1e-14) << "at x = " << worst_x;
    EXPECT_LE(relative_error(wright_omega(1e15), omega_reference(1e15)), 1e-14);
}

TEST(WrightOmega, BelowMinusTwentyFiveIsTheExponential) {
    EXPECT_EQ(wright_omega(-30.0), std::exp(-30.0));
    EXPECT_EQ(wright_omega(-25.0001), std::exp(-25.0001));
    // There ω = e^(x − ω) differs from e^x by the factor e^(−ω) ≈ 1 − e^x.
    EXPECT_LE(relative_error(wright_omega(-25.0001), omega_reference(-25.0001)), 2e-11);
    EXPECT_EQ(wright_omega(-800.0), 0.0);
}

TEST(WrightOmega, KnownValues) {
    EXPECT_NEAR(wright_omega(1.0), 1.0, 1e-15);
    // ω(1 + e) = e, ω(x) = x − ln x + … for large x.
    EXPECT_NEAR(wright_omega(1.0 + std::exp(1.0)), std::exp(1.0), 4e-16 * std::exp(1.0));
    EXPECT_TRUE(std::isnan(wright_omega(std::numeric_limits<double>::quiet_NaN())));
}

TEST(OmegaTable, RowsHoldValueAndScaledDerivative) {
    ASSERT_EQ(OmegaTable::kRows, 3074U);
    for (std::size_t i = 0; i < OmegaTable::kRows; i += 37) {
        const double x = static_cast<double>(i) * 0.03125 - 24.0;
        const double w = wright_omega(x);
        EXPECT_EQ(OMEGA_TABLE[i][0], w) << i;
        EXPECT_EQ(OMEGA_TABLE[i][1], w / (1.0 + w) / 32.0) << i;
    }
    EXPECT_EQ(&OMEGA_TABLE.get(), &OMEGA_TABLE.get());
}

TEST(OmegaTable, LookupAccuracyOverTheTable) {
    // Cubic Hermite steps of 1/32: a few parts in 10^9 where ω is smallest.
    double worst = 0.0;
    for (double x = -24.0; x < 72.0; x += 0.000913) {
        worst = std::max(worst, relative_error(omega_table_lookup(x), omega_reference(x)));
    }
    EXPECT_LE(worst, 3e-9);
}

TEST(OmegaTable, EdgesOfTheLookup) {
    EXPECT_EQ(omega_table_lookup(-24.0), OMEGA_TABLE[0][0]);
    EXPECT_EQ(omega_table_lookup(-24.0 + 100.0 / 32.0), OMEGA_TABLE[100][0]);
    EXPECT_EQ(omega_table_lookup(72.0), wright_omega(72.0));
    EXPECT_EQ(omega_table_lookup(500.0), wright_omega(500.0));
    EXPECT_EQ(omega_table_lookup(-24.5), wright_omega(-24.5));
    EXPECT_EQ(omega_table_lookup(-30.0), std::exp(-30.0));
    EXPECT_TRUE(std::isnan(omega_table_lookup(std::numeric_limits<double>::quiet_NaN())));
    // The last interval [72 − 1/32, 72) still interpolates.
    const double x = 72.0 - 1.0 / 64.0;
    EXPECT_NEAR(omega_table_lookup(x), wright_omega(x), 1e-9 * wright_omega(x));
}

}  // namespace
}  // namespace solver
