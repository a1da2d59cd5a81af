// tanh saturator calibration: series limits for small drives, square-wave limits for large ones.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "solver/m0/tanh_calibration.hpp"

namespace solver::m0 {
namespace {

TEST(TanhCalibration, LimitsAtZeroDrive) {
    EXPECT_EQ(tanh_h3_ratio(0.0), 0.0);
    EXPECT_EQ(tanh_fundamental_gain(0.0), 1.0);
    EXPECT_EQ(tanh_fundamental_gain(-0.0), 1.0);
}

TEST(TanhCalibration, SmallDriveFollowsTheSeries) {
    // tanh y = y − y³/3 + …: fundamental gain 1 − x²/4, third harmonic ratio x²/12.
    for (double x : {1e-12, 1e-8, 1e-6, 1e-5, 1e-4, 3e-4, 1e-3}) {
        EXPECT_NEAR(tanh_fundamental_gain(x), 1.0 - x * x / 4.0, 1e-12) << x;
    }
    for (double x : {1e-4, 2e-4, 5e-4, 1e-3}) {
        const double expected = x * x / 12.0;
        EXPECT_NEAR(tanh_h3_ratio(x), expected, 1e-6 * expected) << x;
    }
}

TEST(TanhCalibration, LargeDriveIsASquareWave) {
    // A square wave: fundamental 4/π, third harmonic a third of it.
    const double x = 1000.0;
    EXPECT_NEAR(x * tanh_fundamental_gain(x), 4.0 / std::numbers::pi, 1e-6);
    EXPECT_NEAR(tanh_h3_ratio(x), 1.0 / 3.0, 1e-6);
}

TEST(TanhCalibration, GainFallsAndRatioRisesWithDrive) {
    double gain = 1.0, ratio = 0.0;
    for (double x = 0.1; x < 20.0; x *= 1.5) {
        EXPECT_LT(tanh_fundamental_gain(x), gain) << x;
        EXPECT_GT(tanh_h3_ratio(x), ratio) << x;
        gain = tanh_fundamental_gain(x);
        ratio = tanh_h3_ratio(x);
    }
    // Odd function: the gain of −x equals the gain of x.
    EXPECT_DOUBLE_EQ(tanh_fundamental_gain(-2.0), tanh_fundamental_gain(2.0));
}

}  // namespace
}  // namespace solver::m0
