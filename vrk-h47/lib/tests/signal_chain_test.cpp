// The per-block chain: unity at defaults, power and link ramps, level, clips, bad input and restarts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "engine_fixture.hpp"
#include "vrk_h47/stereo_model.hpp"

namespace vrk_h47 {
namespace {

using testing::db;
using testing::RampedLevels;
using testing::run_signal;
using testing::sine;
using testing::sine_gain;
using testing::StereoBuffers;

StereoModel built(double rate, std::uint8_t factor) { return testing::default_model(rate, factor); }

StereoModel built(double rate, std::uint8_t factor, const EngineParams& p) {
    auto m = StereoModel::build(rate, factor, p);
    EXPECT_TRUE(m) << m.error();
    for (ChannelModel& ch : m->channels) ch.offline = false;
    return std::move(*m);
}

// Gain in dB of the whole chain for a sine at `freq` (left channel, both channels driven).
double chain_gain_db(StereoModel& m, const EngineParams& p, double freq, double amplitude = 0.1) {
    const double rate = m.host_rate;
    m.reset();
    RampedLevels levels(rate, p.left.level, p.right.level);
    const auto n = static_cast<std::size_t>(rate * (0.15 + 40.0 / freq));
    const std::vector<float> out = run_signal(m, p, levels, sine(freq, rate, amplitude, n), 2);
    const auto window = static_cast<std::size_t>(std::max(rate * 20.0 / freq, rate * 0.02));
    return db(sine_gain(out, freq, rate, amplitude, window));
}

bool all_finite(std::span<const float> x) {
    for (const float v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

TEST(SignalChain, UnityAndFlatAtDefaultSettings) {
    StereoModel m = built(48000.0, 2);
    const EngineParams p;
    const double at_1k = chain_gain_db(m, p, 1000.0);
    EXPECT_NEAR(at_1k, 0.0, 0.1);
    std::printf("default settings, 48 kHz, 2x: 1 kHz at -20 dBFS %+.3f dB\n", at_1k);
    const std::vector<double> full = {20.0, 25.0, 31.5, 50.0, 100.0, 250.0, 500.0, 2000.0, 5000.0, 10000.0,
                                      15000.0, 18000.0, 20000.0};
    const std::vector<double> quick = {100.0, 20000.0};
    for (const double f : testing::kFullLength ? full : quick) {
        const double g = chain_gain_db(m, p, f);
        EXPECT_NEAR(g, 0.0, 0.3) << f << " Hz";
        std::printf("  %7.1f Hz %+.3f dB\n", f, g);
    }
}

// With the power off the output is the input delayed by the latency, bit for bit.
TEST(SignalChain, PowerOffIsTheDelayedInputBitForBit) {
    for (const bool xfmr : {false, true}) {
        StereoModel m = built(48000.0, 2);
        EngineParams p;
        p.power = false;
        p.xfmr = xfmr;
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::vector<float> in(5000);
        for (float& x : in) x = u(rng);
        RampedLevels levels(48000.0);
        const std::vector<float> out = run_signal(m, p, levels, in, 2, 300);
        const std::size_t lat = m.latency();
        for (std::size_t k = 0; k < lat; ++k) ASSERT_EQ(out[k], 0.0f);
        for (std::size_t k = lat; k < out.size(); ++k) ASSERT_EQ(out[k], in[k - lat]) << k;
    }
}

// The power ramp crosses 0 … 1 in 10 ms, linearly, and starts at its target after a reset.
TEST(SignalChain, PowerRampTakesTenMilliseconds) {
    StereoModel m = built(48000.0, 1);
    EngineParams p;
    RampedLevels levels(48000.0);
    StereoBuffers b(100);
    ClipIndicators clip;
    m.process_block(p, levels, b.all(), clip, true);
    EXPECT_EQ(m.power_ramp, 1.0f);  // NaN jumped to the target
    p.power = false;
    StereoBuffers half(240);
    m.process_block(p, levels, half.all(), clip, true);
    EXPECT_NEAR(m.power_ramp, 0.5f, 1e-4f);
    m.process_block(p, levels, half.all(), clip, true);
    EXPECT_EQ(m.power_ramp, 0.0f);
    m.reset();
    EXPECT_TRUE(std::isnan(m.power_ramp));
    p.power = true;
    m.process_block(p, levels, b.all(), clip, true);
    EXPECT_EQ(m.power_ramp, 1.0f);
}

// In LINK the right level pot follows the left level; switching to STEREO moves it to the right
// side's level over 50 ms, in steps applied every level interval.
TEST(SignalChain, LinkRampMovesTheRightLevelOverFiftyMilliseconds) {
    StereoModel m = built(48000.0, 1);
    EngineParams p;
    p.right.level = 0.8f;
    RampedLevels levels(48000.0, p.left.level, p.right.level);
    ClipIndicators clip;
    StereoBuffers b(32);
    m.process_block(p, levels, b.all(), clip, true);
    const double g = kDefaultLevel;
    const double f = 0.8f;
    EXPECT_DOUBLE_EQ(m.channels[1].last_level, g);
    p.mode = StereoMode::Stereo;
    // 1216 samples on the ramp: the check at sample 1216 sees 1217 steps of 1/2400.
    for (int k = 0; k < 38; ++k) m.process_block(p, levels, b.all(), clip, true);
    m.process_block(p, levels, StereoBuffers(1).all(), clip, true);
    EXPECT_NEAR(m.channels[1].last_level, g + (f - g) * (1217.0 / 2400.0), 1e-9);
    EXPECT_DOUBLE_EQ(m.channels[0].last_level, g);
    StereoBuffers rest(2400);
    m.process_block(p, levels, rest.all(), clip, true);
    EXPECT_EQ(m.link_ramp, 1.0);
    EXPECT_DOUBLE_EQ(m.channels[1].last_level, f);
}

// The level control moves a pot of the output stage: position 0.8 is +6.55 dB on the level curve.
TEST(SignalChain, LevelFollowsTheLevelCurve) {
    StereoModel m = built(48000.0, 1);
    EngineParams p;
    p.left.level = 0.8f;
    p.right.level = 0.8f;
    EXPECT_NEAR(chain_gain_db(m, p, 1000.0), 6.55 - 0.0044, 0.3);
    p.left.level = 0.3f;
    p.right.level = 0.3f;
    EXPECT_NEAR(chain_gain_db(m, p, 1000.0), -6.26 - 0.0044, 0.3);
    // A change below 1e-4 never reaches the pot; a larger one does.
    ChannelModel& ch = m.channels[0];
    ch.set_level_pot(0.5);
    const double last = ch.last_level;
    EXPECT_EQ(last, 0.5);
    ch.set_level_pot(last + 0.00009);
    EXPECT_EQ(ch.last_level, last);
    ch.set_level_pot(0.50011);
    EXPECT_EQ(ch.last_level, 0.50011);
}

// Level moves refresh the output stage from lists kept since the build; a channel without them
// runs the whole rebuild in place instead. In STEREO and LINK, with jumps, steady sweeps and
// stretches of stillness, both give the same output to the last bit, at 2× and 4×.
TEST(SignalChain, LevelMovesMatchTheWholeRebuildBitForBit) {
    for (const std::uint8_t factor : {std::uint8_t{2}, std::uint8_t{4}}) {
        SCOPED_TRACE(static_cast<int>(factor));
        StereoModel kept = built(48000.0, factor);
        ASSERT_TRUE(kept.channels[0].level_pot && kept.channels[1].level_pot);
        StereoModel whole = kept;
        for (ChannelModel& ch : whole.channels) ch.level_pot.reset();
        EngineParams p;
        p.xfmr = true;
        RampedLevels lk(48000.0), lw(48000.0);
        ClipIndicators clip;
        StereoBuffers a(256), b(256);
        std::size_t t = 0;
        const std::size_t blocks = testing::kFullLength ? 60 : 12;
        for (std::size_t n = 0; n < blocks; ++n) {
            p.mode = n % 20 < 12 ? StereoMode::Stereo : StereoMode::Link;
            if (n % 5 != 4) {
                const double u = static_cast<double>(n) / static_cast<double>(blocks);
                const auto left = static_cast<float>(n % 15 == 0 ? 0.98 - u : 0.55 + 0.4 * std::sin(7.0 * u));
                const auto right = static_cast<float>(0.5 + 0.45 * std::cos(11.0 * u));
                for (RampedLevels* l : {&lk, &lw}) {
                    l->set(Side::Left, left);
                    l->set(Side::Right, right);
                }
            }
            for (std::size_t k = 0; k < 256; ++k, ++t) {
                const double w = 2.0 * M_PI * static_cast<double>(t) / 48000.0;
                a.left[k] = b.left[k] = static_cast<float>(0.3 * std::sin(440.0 * w) + 0.2 * std::sin(5300.0 * w));
                a.right[k] = b.right[k] = static_cast<float>(0.9 * std::sin(97.0 * w));
            }
            kept.process_block(p, lk, a.all(), clip, true);
            whole.process_block(p, lw, b.all(), clip, true);
            for (std::size_t k = 0; k < 256; ++k) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(a.left[k]), std::bit_cast<std::uint32_t>(b.left[k])) << t;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(a.right[k]), std::bit_cast<std::uint32_t>(b.right[k])) << t;
            }
        }
        EXPECT_EQ(kept.channels[0].last_level, whole.channels[0].last_level);
        EXPECT_EQ(kept.channels[1].last_level, whole.channels[1].last_level);
    }
}

// A mono bus runs only the left channel; the right channel's engines and pot stay untouched.
TEST(SignalChain, MonoBusRunsTheLeftChannelOnly) {
    EngineParams p;
    p.mode = StereoMode::Stereo;
    p.right.level = 0.9f;
    StereoModel m = built(48000.0, 1, p);
    p.right.level = 0.2f;
    RampedLevels levels(48000.0, p.left.level, p.right.level);
    std::vector<float> in = sine(1000.0, 48000.0, 0.1, 4800);
    const std::vector<float> out = run_signal(m, p, levels, in, 1);
    EXPECT_TRUE(all_finite(out));
    EXPECT_EQ(m.channels[1].input_stage.counter, 0u);
    EXPECT_DOUBLE_EQ(m.channels[1].last_level, static_cast<double>(0.9f));
    EXPECT_GT(m.channels[0].input_stage.counter, 0u);
}

// Only the common length of the buffers is processed; a third buffer is left alone.
TEST(SignalChain, ShortestBufferSetsTheBlockAndThirdChannelsPassUnchanged) {
    StereoModel m = built(48000.0, 1);
    const EngineParams p;
    RampedLevels levels(48000.0);
    ClipIndicators clip;
    std::vector<float> a(100, 0.25f), b(60, 0.25f), c(100, 0.25f);
    const std::span<float> spans[3] = {a, b, c};
    m.process_block(p, levels, spans, clip, true);
    for (std::size_t k = 60; k < 100; ++k) ASSERT_EQ(a[k], 0.25f);
    for (const float x : c) ASSERT_EQ(x, 0.25f);
    EXPECT_NE(a[59], 0.25f);
}

// Clips are published after a live block with the power on, never for a retiring model and
// never with the power off (and then forgotten).
TEST(SignalChain, ClipsArePublishedOnlyWhenLiveAndPowered) {
    StereoModel m = built(48000.0, 1);
    EngineParams p;
    RampedLevels levels(48000.0);
    const std::vector<float> loud = sine(200.0, 48000.0, 1.0, 2400);
    const auto run = [&](bool live) {
        ClipIndicators clip;
        StereoBuffers b(loud.size());
        b.left = loud;
        b.right = loud;
        b.spans[0] = b.left;
        b.spans[1] = b.right;
        m.process_block(p, levels, b.all(), clip, live);
        return std::pair{clip.take(0), clip.take(1)};
    };
    EXPECT_EQ(run(true), (std::pair{1.0f, 1.0f}));
    EXPECT_EQ(run(false), (std::pair{0.0f, 0.0f}));
    p.power = false;
    EXPECT_EQ(run(true), (std::pair{0.0f, 0.0f}));
    EXPECT_FALSE(m.channels[0].clipped);
    // An empty block still publishes a clip noted before it.
    p.power = true;
    ClipIndicators clip;
    m.channels[1].clipped = true;
    m.process_block(p, levels, StereoBuffers(0).all(), clip, true);
    EXPECT_EQ(clip.take(1), 1.0f);
    EXPECT_EQ(clip.take(0), 0.0f);
}

TEST(SignalChain, SaturationChoiceSetsTheTransformerDrive) {
    StereoModel m = built(48000.0, 1);
    EngineParams p;
    p.xfmr = true;
    RampedLevels levels(48000.0);
    for (const auto& [choice, want_db] : {std::pair{0, -12.0}, {3, 12.0}, {4, 18.0}, {17, -12.0}}) {
        p.xsat = choice;
        std::vector<float> in(19200, 0.0f);
        run_signal(m, p, levels, in, 2);
        EXPECT_NEAR(20.0 * std::log10(m.channels[0].transformer.drive()), want_db, 0.01) << choice;
    }
}

// Bad input: NaN, infinities, denormals, full scale, DC; empty and very long blocks. The output
// stays finite and the next block is normal.
TEST(SignalChain, BadInputNeverGivesNonFiniteOutput) {
    StereoModel m = built(48000.0, 2);
    const EngineParams p;
    RampedLevels levels(48000.0);
    ClipIndicators clip;
    std::vector<float> in(testing::kFullLength ? 48000 : 9000);
    for (std::size_t k = 0; k < in.size(); ++k) {
        switch ((k / 512) % 6) {
            case 0: in[k] = std::numeric_limits<float>::quiet_NaN(); break;
            case 1: in[k] = (k % 2) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity(); break;
            case 2: in[k] = std::numeric_limits<float>::denorm_min() * static_cast<float>(k % 7); break;
            case 3: in[k] = (k % 2) ? 1.0f : -1.0f; break;
            case 4: in[k] = 1.0f; break;  // full-scale DC
            default: in[k] = std::numeric_limits<float>::max(); break;
        }
    }
    StereoBuffers b(in.size());  // one long block
    b.left = in;
    b.right = in;
    b.spans[0] = b.left;
    b.spans[1] = b.right;
    m.process_block(p, levels, b.all(), clip, true);
    EXPECT_TRUE(all_finite(b.left));
    EXPECT_TRUE(all_finite(b.right));
    m.process_block(p, levels, StereoBuffers(0).all(), clip, true);
    // The chain is healthy afterwards.
    const std::vector<float> out = run_signal(m, p, levels, sine(1000.0, 48000.0, 0.1, 14400), 2);
    EXPECT_TRUE(all_finite(out));
    EXPECT_NEAR(db(sine_gain(out, 1000.0, 48000.0, 0.1, 4800)), 0.0, 0.1);
}

// Engines that go non-finite restart from their operating point at the end of the block.
TEST(SignalChain, NonFiniteEnginesRestartFromTheOperatingPoint) {
    StereoModel m = built(48000.0, 2);
    const EngineParams p;
    RampedLevels levels(48000.0);
    ClipIndicators clip;
    run_signal(m, p, levels, sine(1000.0, 48000.0, 0.1, 4800), 2);
    ChannelModel& ch = m.channels[0];
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto poisons = {
        +[](ChannelModel& c, double v) { c.input_stage.perturb_node(c.en_node, v); },
        +[](ChannelModel& c, double v) { c.output_stage.perturb_node(c.out_pos_node, v); },
        +[](ChannelModel& c, double v) { c.modal.real_states[0] = v; },  // a non-finite core is caught too
    };
    int which = 0;
    for (const auto poison : poisons) {
        SCOPED_TRACE(which++);
        poison(ch, nan);
        StereoBuffers b(256);
        m.process_block(p, levels, b.all(), clip, true);
        EXPECT_TRUE(all_finite(b.left));
        EXPECT_TRUE(ch.input_stage.is_finite());
        EXPECT_TRUE(ch.output_stage.is_finite());
        EXPECT_EQ(ch.input_stage.counter, 0u);  // restarted at the end of the block
        EXPECT_EQ(ch.modal.real_states[0], 0.0);
        EXPECT_FALSE(ch.unstable);
        const std::vector<float> out = run_signal(m, p, levels, sine(1000.0, 48000.0, 0.1, 9600), 2);
        EXPECT_TRUE(all_finite(out));
        EXPECT_NEAR(db(sine_gain(out, 1000.0, 48000.0, 0.1, 4800)), 0.0, 0.1);
    }
}

// Parameters out of range or not a number reach the engine without harm.
TEST(SignalChain, OutOfRangeParametersAreHarmless) {
    EngineParams p;
    p.left.level = std::numeric_limits<float>::quiet_NaN();
    p.left.bands.fill(std::numeric_limits<float>::quiet_NaN());
    p.right.level = 7.0f;
    p.right.bands.fill(1e9f);
    p.mode = static_cast<StereoMode>(9);
    p.os = -4;
    p.xsat = -1;
    auto m = StereoModel::build(48000.0, oversampling_factor(p.os), p);
    ASSERT_TRUE(m) << m.error();
    m->channels[0].offline = true;
    m->channels[1].offline = true;
    p.mode = StereoMode::Stereo;
    RampedLevels levels(48000.0, p.left.level, p.right.level);
    levels.set(Side::Right, -3.0f);
    const std::vector<float> out = run_signal(*m, p, levels, sine(1000.0, 48000.0, 0.1, 9600), 2);
    EXPECT_TRUE(all_finite(out));
    EXPECT_FALSE(m->channels[0].failed);
    EXPECT_EQ(m->channels[1].settings.bands[0], 12.0f);
    EXPECT_GE(m->channels[1].last_level, 0.0);
    EXPECT_LE(m->channels[1].last_level, 1.0);
}

// Host rates from 8 kHz to 384 kHz: disabled below 32 kHz (audio untouched), processed above.
TEST(SignalChain, HostRatesFromEightTo384Kilohertz) {
    const std::vector<std::pair<double, std::uint8_t>> full = {{8000.0, 1}, {8000.0, 4},     {22050.0, 1},
                                                               {22050.0, 4}, {384000.0, 1}, {384000.0, 4}};
    const std::vector<std::pair<double, std::uint8_t>> quick = {{8000.0, 1}, {384000.0, 4}};
    for (const auto& [rate, factor] : testing::kFullLength ? full : quick) {
        {
            StereoModel m = built(rate, factor);
            const EngineParams p;
            RampedLevels levels(rate);
            const double seconds = testing::kFullLength ? 0.2 : 0.06;
            const std::vector<float> in = sine(1000.0, rate, 0.1, static_cast<std::size_t>(rate * seconds));
            const std::vector<float> out = run_signal(m, p, levels, in, 2);
            ASSERT_TRUE(all_finite(out));
            if (rate < 32000.0) {
                EXPECT_EQ(out, in);
                EXPECT_EQ(m.latency(), 0u);
            } else {
                EXPECT_NEAR(db(sine_gain(out, 1000.0, rate, 0.1, static_cast<std::size_t>(rate * 0.03))), 0.0, 0.1)
                    << rate << " × " << int{factor};
            }
        }
    }
}

}  // namespace
}  // namespace vrk_h47
