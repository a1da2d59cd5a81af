// The distortion measurement: mid-band gain against the resistive divider, distortion against level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <string>

#include "trafo/embedded_params.hpp"
#include "trafo/trafo_thd.hpp"

namespace trafo {
namespace {

constexpr double RATE = 96000.0;

TEST(TrafoThd, MidBandSmallSignalGainIsTheResistiveDivider) {
    const TrafoModel m = TrafoModel::embedded(true);
    const auto r = trafo_thd(m, 2000.0, 0.01, 1000.0, RATE, 0.05);
    ASSERT_TRUE(r) << r.error();
    const double divider = 20.0 * std::log10(m.rl / (m.rl + 2000.0 + m.rp + m.rsec));
    EXPECT_NEAR(r->gain_db, divider, 0.15);
    EXPECT_LT(r->distortion_percent, 0.1);
}

TEST(TrafoThd, TableOfGainAndDistortion) {
    const TrafoModel m = TrafoModel::embedded(true);
    const double freqs[3] = {20.0, 100.0, 1000.0};
    const double levels[5] = {0.03, 0.3, 3.0, 20.0, 40.0};
    TrafoThd r[3][5];
    std::printf("trafo_thd, set B, source 2000 ohm, %g Hz sampling, 10 periods settling\n", RATE);
    std::printf("%8s %10s %10s %12s\n", "f [Hz]", "rms [V]", "gain [dB]", "THD [%]");
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 5; ++j) {
            const auto t = trafo_thd(m, 2000.0, levels[j], freqs[i], RATE, 10.0 / freqs[i]);
            ASSERT_TRUE(t) << t.error();
            r[i][j] = *t;
            std::printf("%8.0f %10.2f %10.3f %12.5f\n", freqs[i], levels[j], t->gain_db, t->distortion_percent);
        }
    }
    for (int j = 0; j < 5; ++j) {
        // Lower tones swing the core further: more distortion at every level.
        EXPECT_GT(r[0][j].distortion_percent, r[1][j].distortion_percent) << levels[j];
        EXPECT_GT(r[1][j].distortion_percent, r[2][j].distortion_percent) << levels[j];
        // Mid band stays clean and flat.
        EXPECT_LT(r[2][j].distortion_percent, 0.05) << levels[j];
        EXPECT_NEAR(r[2][j].gain_db, r[2][0].gain_db, 0.02) << levels[j];
    }
    // Core saturation at 20 Hz: the top levels distort heavily and lose level.
    EXPECT_GT(r[0][3].distortion_percent, 10.0);
    EXPECT_GT(r[0][4].distortion_percent, r[0][3].distortion_percent);
    EXPECT_LT(r[0][4].gain_db, r[0][0].gain_db - 1.0);
    EXPECT_LT(r[0][0].distortion_percent, 1.0);
}

// Below saturation the distortion comes from the hysteresis loop, whose width in H grows
// with the flux swing: the harmonic share of the magnetising current, and so the
// distortion, hardly changes with level. It depends on the flux (voltage over frequency)
// and shrinks as 1/f at equal flux, because the same current meets a signal f times
// larger. Only saturation makes it climb with level.
TEST(TrafoThd, BelowSaturationDistortionFollowsTheFluxNotTheLevel) {
    const TrafoModel m = TrafoModel::embedded(true);
    double plateau[3] = {};
    const double levels[3] = {0.5, 2.0, 8.0};  // 20 Hz: about 0.05 T to 0.8 T peak, below saturation
    for (int i = 0; i < 3; ++i) {
        const auto low = trafo_thd(m, 2000.0, levels[i], 20.0, RATE, 0.1);
        const auto high = trafo_thd(m, 2000.0, 5.0 * levels[i], 100.0, RATE, 0.05);  // the same flux
        ASSERT_TRUE(low && high);
        plateau[i] = low->distortion_percent;
        EXPECT_NEAR(low->distortion_percent / high->distortion_percent, 5.0, 0.5) << levels[i];
    }
    EXPECT_NEAR(plateau[1] / plateau[0], 1.0, 0.1);
    EXPECT_NEAR(plateau[2] / plateau[0], 1.0, 0.1);
    // A wider loop (twice the pinning k) distorts clearly more at the same level.
    const auto wide = parse_trafo_params(std::string(TRAFO_PARAMS_SET_B) + "k = 6.994666\n");
    ASSERT_TRUE(wide) << wide.error();
    const auto r = trafo_thd(*wide, 2000.0, 8.0, 20.0, RATE, 0.1);
    ASSERT_TRUE(r);
    EXPECT_GT(r->distortion_percent, 1.5 * plateau[2]);
}

TEST(TrafoThd, HarmonicsAboveNyquistStayEmpty) {
    const auto r = trafo_thd(TrafoModel::embedded(true), 2000.0, 1.0, 10000.0, 48000.0, 0.01);
    ASSERT_TRUE(r) << r.error();
    EXPECT_GT(r->harmonics[1], 0.0);
    EXPECT_GT(r->harmonics[2], 0.0);
    for (int j = 3; j <= 11; ++j) EXPECT_EQ(r->harmonics[j], 0.0) << j;
    EXPECT_EQ(r->harmonics[0], 0.0);
}

TEST(TrafoThd, ToneWithoutAWholeSamplePerPeriodIsAnError) {
    const TrafoModel m = TrafoModel::embedded(true);
    EXPECT_FALSE(trafo_thd(m, 2000.0, 1.0, 200000.0, 48000.0, 0.01));
    EXPECT_FALSE(trafo_thd(m, 2000.0, 1.0, 0.0, 48000.0, 0.01));
    EXPECT_FALSE(trafo_thd(m, 2000.0, 1.0, NAN, 48000.0, 0.01));
    EXPECT_TRUE(trafo_thd(m, 2000.0, 1.0, 90000.0, 48000.0, 0.0));  // rounds to one sample per period
}

}  // namespace
}  // namespace trafo
