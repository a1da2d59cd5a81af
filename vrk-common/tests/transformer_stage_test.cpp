// The transformer stage: latency-matched plain path, switching, drive, level, distortion, robustness.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "vrk-common/xfmr/transformer_stage.hpp"

namespace vrk {
namespace {

constexpr double SCALE = 11.233724381389269;

std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> x(n);
    for (float& v : x) v = d(rng);
    return x;
}

TEST(TransformerStage, LatencyFollowsTheHostRate) {
    for (const double rate : {32000.0, 44100.0, 48000.0, 96000.0, 149999.0}) EXPECT_EQ(TransformerStage(rate, SCALE).latency(), 30u) << rate;
    for (const double rate : {150000.0, 176400.0, 192000.0}) EXPECT_EQ(TransformerStage(rate, SCALE).latency(), 0u) << rate;
}

TEST(TransformerStage, SaturationChoicesGiveTheirDrive) {
    const double db[] = {-12.0, 0.0, 6.0, 12.0, 18.0};
    for (std::int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(saturation_drive_db(i), db[i]);
        EXPECT_DOUBLE_EQ(saturation_drive_target(i), std::pow(10.0, db[i] / 20.0));
    }
    for (const std::int32_t other : {-1, 5, 100}) EXPECT_EQ(saturation_drive_db(other), -12.0);
}

TEST(TransformerStage, OffIsTheInputDelayedByTheLatency) {
    for (const double rate : {48000.0, 192000.0}) {
        TransformerStage stage(rate, SCALE);
        const std::vector<float> in = noise(500, 1);
        const std::size_t latency = stage.latency();
        for (std::size_t i = 0; i < in.size(); ++i) {
            const float out = stage.process(in[i], false);
            ASSERT_EQ(out, i >= latency ? in[i - latency] : 0.0f) << rate << " " << i;
        }
        EXPECT_FALSE(stage.active());
        EXPECT_EQ(stage.core().iterations, 0u);  // the core never ran
    }
}

// Steps a stage through on/off changes and checks the crossfade position and the output.
TEST(TransformerStage, SwitchingStartsSettlesAndFades) {
    TransformerStage stage(48000.0, SCALE);
    TransformerStage plain(48000.0, SCALE);  // stays off: the latency-matched plain signal
    const std::vector<float> in = noise(2000, 2);
    std::size_t i = 0;
    auto run = [&](bool on) {
        const float p = plain.process(in[i], false);
        const float out = stage.process(in[i], on);
        ++i;
        return std::pair{out, p};
    };
    for (int k = 0; k < 100; ++k) run(false);
    EXPECT_EQ(stage.mix_pos(), 0u);
    // On: the core starts, the resampler fills for 2 × 30 samples with the plain signal still sounding.
    for (std::uint32_t k = 0; k < 60; ++k) {
        const auto [out, p] = run(true);
        ASSERT_EQ(stage.mix_pos(), 0u) << k;
        ASSERT_EQ(out, p) << k;
        ASSERT_TRUE(stage.active());
    }
    // Then 256 samples of crossfade, one step per sample.
    for (std::uint32_t k = 1; k <= 256; ++k) {
        run(true);
        ASSERT_EQ(stage.mix_pos(), k);
    }
    const auto [full, p_full] = run(true);
    EXPECT_NE(full, p_full);  // the transformer alone
    // Off part way, on again: continues upward from where it stood without a restart.
    for (std::uint32_t k = 1; k <= 100; ++k) {
        run(false);
        ASSERT_EQ(stage.mix_pos(), 256u - k);
    }
    const std::uint64_t iterations = stage.core().iterations;
    run(true);
    EXPECT_EQ(stage.mix_pos(), 157u);
    EXPECT_GT(stage.core().iterations, iterations);  // kept running, not restarted
    for (int k = 0; k < 99; ++k) run(true);
    EXPECT_EQ(stage.mix_pos(), 256u);
    // Off: down to 0 over 256 samples while the core still runs, then the plain signal exactly.
    for (std::uint32_t k = 1; k <= 256; ++k) {
        run(false);
        ASSERT_EQ(stage.mix_pos(), 256u - k);
    }
    EXPECT_TRUE(stage.active());
    const std::uint64_t stopped_at = stage.core().iterations;
    for (int k = 0; k < 50; ++k) {
        const auto [out, p] = run(false);
        ASSERT_EQ(out, p);
    }
    EXPECT_FALSE(stage.active());
    EXPECT_EQ(stage.core().iterations, stopped_at);
}

TEST(TransformerStage, WithoutResamplerTheFadeStartsOnTheNextSample) {
    TransformerStage stage(192000.0, SCALE);
    for (int k = 0; k < 10; ++k) stage.process(0.1f, false);
    stage.process(0.1f, true);
    EXPECT_EQ(stage.mix_pos(), 1u);
}

TEST(TransformerStage, AfterResetTheFirstSampleIsFullyInItsEndPosition) {
    const std::vector<float> in = noise(400, 3);
    TransformerStage used(48000.0, SCALE);
    used.set_drive_target(saturation_drive_target(3));
    for (const float x : in) used.process(x, true);
    used.reset();
    TransformerStage fresh(48000.0, SCALE);
    fresh.set_drive_target(saturation_drive_target(3));
    fresh.reset();  // drive jumps to the target, as the plug-in's reset does
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float a = used.process(in[i], true);
        const float b = fresh.process(in[i], true);
        ASSERT_EQ(used.mix_pos(), 256u);
        ASSERT_EQ(a, b) << i;
    }
    used.reset();
    used.process(0.2f, false);
    EXPECT_EQ(used.mix_pos(), 0u);
    EXPECT_FALSE(used.active());
}

TEST(TransformerStage, SilentInputStaysSilentAtEveryDrive) {
    for (std::int32_t choice = 0; choice < 5; ++choice) {
        TransformerStage stage(48000.0, SCALE);
        stage.set_drive_target(saturation_drive_target(choice));
        stage.reset();
        float worst = 0.0f;
        for (int k = 0; k < 4800; ++k) worst = std::max(worst, std::fabs(stage.process(0.0f, true)));
        // The core's Newton tolerance leaves nanovolts at its load: far below -160 dBFS.
        EXPECT_LT(worst, 1e-8f) << saturation_drive_db(choice);
        EXPECT_EQ(stage.core().failed_steps, 0u);
    }
}

TEST(TransformerStage, DriveMovesWithATwentyMillisecondTimeConstant) {
    TransformerStage stage(48000.0, SCALE);
    stage.set_drive_target(saturation_drive_target(2));
    stage.reset();
    EXPECT_EQ(stage.drive(), saturation_drive_target(2));
    stage.set_drive_target(saturation_drive_target(0));
    const double from = saturation_drive_target(2), to = saturation_drive_target(0);
    for (int k = 0; k < 960; ++k) stage.process(0.0f, true);  // 20 ms
    EXPECT_NEAR((stage.drive() - to) / (from - to), std::exp(-1.0), 1e-3);
    for (int k = 0; k < 48000; ++k) stage.process(0.0f, true);
    EXPECT_EQ(stage.drive(), to);  // snaps to the target once within 1e-6
}

struct Tone {
    double level_db = 0.0;  // fundamental out / in
    double thd_percent = 0.0;
};

// A sine of `peak` at `freq` (whole samples per period) through a stage that is on, after `settle_periods`.
Tone measure(std::int32_t choice, double freq, double peak, int settle_periods, int periods) {
    const double rate = 48000.0;
    TransformerStage stage(rate, SCALE);
    stage.set_drive_target(saturation_drive_target(choice));
    stage.reset();
    const auto period = static_cast<std::size_t>(std::llround(rate / freq));
    const std::size_t settle = period * static_cast<std::size_t>(settle_periods) + stage.latency();
    const std::size_t record = period * static_cast<std::size_t>(periods);
    std::array<std::complex<double>, 12> sums{};
    for (std::size_t k = 0; k < settle + record; ++k) {
        const auto x = static_cast<float>(peak * std::sin(2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(period)));
        const float y = stage.process(x, true);
        if (k < settle) continue;
        const std::size_t r = k - settle;
        for (int j = 1; j <= 11 && j * freq < rate / 2; ++j)
            sums[j] += static_cast<double>(y) * std::polar(1.0, -2.0 * std::numbers::pi * j * static_cast<double>(r) / static_cast<double>(period));
    }
    std::array<double, 12> a{};
    for (int j = 1; j <= 11; ++j) a[j] = 2.0 * std::abs(sums[j]) / static_cast<double>(record);
    double power = 0.0;
    for (int j = 2; j <= 11; ++j) power += (a[j] / a[1]) * (a[j] / a[1]);
    return {20.0 * std::log10(a[1] / peak), 100.0 * std::sqrt(power)};
}

TEST(TransformerStage, QuietToneKeepsItsLevelForEverySaturation) {
    const double peak = std::pow(10.0, -40.0 / 20.0);
    std::printf("-40 dBFS 1 kHz through the stage at 48000 Hz\n%8s %12s\n", "drive", "level [dB]");
    const Tone reference = measure(2, 1000.0, peak, 20, 20);
    for (std::int32_t choice = 0; choice < 5; ++choice) {
        const Tone t = measure(choice, 1000.0, peak, 20, 20);
        std::printf("%+6.0f dB %12.4f\n", saturation_drive_db(choice), t.level_db);
        EXPECT_NEAR(t.level_db, reference.level_db, 0.1) << saturation_drive_db(choice);
    }
}

// Below core saturation the hysteresis gives a distortion plateau (about 0.7 % at 20 Hz and
// 0.14 % at 100 Hz) that moves by a few percent either way with drive; once the core
// saturates, distortion climbs steeply with every drive step.
TEST(TransformerStage, DistortionRisesWithDrive) {
    const double freqs[3] = {20.0, 100.0, 1000.0};
    const double peak = 1.0;  // full scale
    std::printf("THD [%%] through the stage at 48000 Hz, 0 dBFS\n%8s %12s %12s %12s\n", "drive", "20 Hz", "100 Hz", "1 kHz");
    double thd[5][3];
    for (std::int32_t choice = 0; choice < 5; ++choice) {
        for (int f = 0; f < 3; ++f) {
            const int periods = f == 0 ? 2 : (f == 1 ? 6 : 40);
            thd[choice][f] = measure(choice, freqs[f], peak, periods, periods).thd_percent;
        }
        std::printf("%+6.0f dB %12.5f %12.5f %12.5f\n", saturation_drive_db(choice), thd[choice][0], thd[choice][1], thd[choice][2]);
    }
    // 20 Hz saturates the core from 0 dB drive on: every further step distorts more.
    for (std::int32_t choice = 2; choice < 5; ++choice) EXPECT_GT(thd[choice][0], thd[choice - 1][0]) << saturation_drive_db(choice);
    EXPECT_GT(thd[3][0], 10.0);
    // At every frequency the highest drive distorts more than the lowest.
    for (int f = 0; f < 3; ++f) EXPECT_GT(thd[4][f], 1.2 * thd[0][f]) << freqs[f];
    // In the mid band the core stays far from saturation at every drive.
    for (std::int32_t choice = 0; choice < 5; ++choice) EXPECT_LT(thd[choice][2], 0.05);
}

TEST(TransformerStage, FullScaleLowToneAtHighestDriveConverges) {
    const double rate = 48000.0;
    TransformerStage stage(rate, SCALE);
    stage.set_drive_target(saturation_drive_target(4));
    stage.reset();
    const int seconds = 10;
    float peak_out = 0.0f;
    for (int k = 0; k < seconds * 48000; ++k) {
        const float y = stage.process(static_cast<float>(std::sin(2.0 * std::numbers::pi * 20.0 * k / rate)), true);
        peak_out = std::max(peak_out, std::fabs(y));
    }
    const trafo::TrafoState& core = stage.core();
    std::printf("10 s of 0 dBFS 20 Hz at +18 dB drive: %llu core steps, %llu failed, %.2f iterations per step, peak out %.3f\n",
                static_cast<unsigned long long>(2 * seconds * 48000), static_cast<unsigned long long>(core.failed_steps),
                static_cast<double>(core.iterations) / (2.0 * seconds * 48000), static_cast<double>(peak_out));
    EXPECT_EQ(core.failed_steps, 0u);
    EXPECT_TRUE(std::isfinite(peak_out));
}

// Two stages processed as a pair give exactly what each gives alone: different signals and
// drives, the switch going off and on again, and one stage reset halfway so that the two
// crossfades run out of step (then only one core may be running).
TEST(TransformerStage, PairGivesExactlyTheResultsOfTwoSingleStages) {
    for (const double rate : {48000.0, 192000.0}) {
        TransformerStage a1(rate, SCALE), b1(rate, SCALE), a2(rate, SCALE), b2(rate, SCALE);
        const std::vector<float> xa = noise(6000, 3);
        const std::vector<float> xb = noise(6000, 4);
        int out_of_step = 0;  // samples where one core runs and the other does not
        for (std::size_t n = 0; n < xa.size(); ++n) {
            const bool on = n < 2000 || n >= 2100;
            if (n == 1000) {
                for (TransformerStage* s : {&a1, &a2}) s->set_drive_target(saturation_drive_target(4));
            }
            if (n == 2050) {
                b1.reset();
                b2.reset();
            }
            if (n == 3010) {
                for (TransformerStage* s : {&b1, &b2}) s->set_drive_target(saturation_drive_target(0));
            }
            const bool on_now = n >= 3005 && n < 3200 ? !on : on;
            const float out_a = a1.process(xa[n], on_now);
            const float out_b = b1.process(2.0f * xb[n], on_now);
            const auto pair = TransformerStage::process_pair(a2, xa[n], b2, 2.0f * xb[n], on_now);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(pair[0]), std::bit_cast<std::uint32_t>(out_a)) << rate << " " << n;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(pair[1]), std::bit_cast<std::uint32_t>(out_b)) << rate << " " << n;
            if ((a1.mix_pos() > 0) != (b1.mix_pos() > 0)) ++out_of_step;
        }
        EXPECT_GT(out_of_step, 0) << rate;
        EXPECT_EQ(a1.core().iterations, a2.core().iterations);
        EXPECT_EQ(b1.core().iterations, b2.core().iterations);
        EXPECT_EQ(a1.mix_pos(), a2.mix_pos());
        EXPECT_EQ(b1.mix_pos(), b2.mix_pos());
    }
}

}  // namespace
}  // namespace vrk
