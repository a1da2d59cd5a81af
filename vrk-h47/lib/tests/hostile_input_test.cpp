// Input far beyond full scale: bounded Newton work, an output that stays clipped instead of
// collapsing, the other channel untouched, and normal sound again right after.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine_fixture.hpp"

namespace vrk_h47 {
namespace {

using namespace vrk_h47::testing;

// Newton work of every block of one engine.
std::uint64_t engine_work(const solver::BlockEngine& e) {
    std::uint64_t w = 0;
    for (const solver::Block& b : e.blocks) w += b.ws.work;
    return w;
}

// Newton work of both engines of both channels.
std::uint64_t newton_work(const StereoModel& m) {
    std::uint64_t w = 0;
    for (const ChannelModel& ch : m.channels) w += engine_work(ch.input_stage) + engine_work(ch.output_stage);
    return w;
}

double rms_db(std::span<const float> x) {
    double s = 0.0;
    for (const float v : x) s += static_cast<double>(v) * v;
    return 10.0 * std::log10(std::max(s / static_cast<double>(x.size()), 1e-300));
}

bool all_finite(std::span<const float> x) {
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

// Test signals of peak 1.
struct Shape {
    const char* name;
    std::function<double(std::size_t, double)> at;  // sample index, host rate
};

double sine_at(std::size_t k, double rate, double freq) {
    return std::sin(2.0 * M_PI * freq * static_cast<double>(k) / rate);
}

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = {
        {"sine 60 Hz", [](std::size_t k, double r) { return sine_at(k, r, 60.0); }},
        {"sine 1 kHz", [](std::size_t k, double r) { return sine_at(k, r, 1000.0); }},
        {"sine 15 kHz", [](std::size_t k, double r) { return sine_at(k, r, 15000.0); }},
        {"square 100 Hz", [](std::size_t k, double r) { return sine_at(k, r, 100.0) >= 0.0 ? 1.0 : -1.0; }},
        {"alternation every sample", [](std::size_t k, double) { return (k & 1U) != 0 ? -1.0 : 1.0; }},
    };
    return all;
}

std::vector<float> make(const Shape& s, double rate, double amplitude, std::size_t n) {
    std::vector<float> x(n);
    for (std::size_t k = 0; k < n; ++k) x[k] = static_cast<float>(amplitude * s.at(k, rate));
    return x;
}

struct LevelRun {
    std::uint64_t work = 0;
    std::vector<float> out;
};

LevelRun run_level(const Shape& s, double amplitude, std::size_t n) {
    StereoModel m = default_model(48000.0, 2);
    const EngineParams p;
    RampedLevels levels(48000.0);
    const std::vector<float> in = make(s, 48000.0, amplitude, n);
    const std::uint64_t before = newton_work(m);
    LevelRun r;
    r.out = run_signal(m, p, levels, in, 2);
    r.work = newton_work(m) - before;
    return r;
}

// The board clips at full scale. Clipping high frequencies makes the op-amps' Newton solves
// work up to about 2.7 times as hard as at full scale (alternation every sample); 4 leaves room
// for another compiler's rounding. An engine that can no longer follow its input works a
// hundred times as hard and more: today's +120 dBFS would fail this by far.
TEST(HostileInput, NewtonWorkAtPlus120DbfsStaysWithinFourTimesThatAtFullScale) {
    const std::size_t n = kFullLength ? 4800 : 1200;  // 0.1 s (25 ms in debug builds)
    for (const Shape& s : shapes()) {
        SCOPED_TRACE(s.name);
        const LevelRun full = run_level(s, 1.0, n);
        const LevelRun hot = run_level(s, 10.0, n);
        const LevelRun absurd = run_level(s, 1e6, n);
        EXPECT_LE(absurd.work, 4 * full.work);
        ASSERT_TRUE(all_finite(absurd.out));
        // Past clipping the output stays as loud as the clipped board: it never collapses.
        const std::size_t settled = n / 4;
        EXPECT_GE(rms_db(std::span<const float>(absurd.out).subspan(settled)),
                  rms_db(std::span<const float>(hot.out).subspan(settled)) - 1.0);
    }
}

// Above the input bound the board gets the bound: a square wave beyond it sounds as the square
// wave at the bound, even where the dry signal that the power crossfade weighs is enormous.
TEST(HostileInput, InputBeyondTheBoundSoundsAsAtTheBound) {
    const std::size_t n = kFullLength ? 2400 : 600;
    for (const Shape& s : shapes()) {
        if (std::string_view(s.name).find("sine") != std::string_view::npos) continue;  // squares only
        SCOPED_TRACE(s.name);
        const LevelRun bound = run_level(s, kInputBound, n);
        for (const double amplitude : {1e4, 1e7, static_cast<double>(FLT_MAX)}) {
            SCOPED_TRACE(amplitude);
            const LevelRun beyond = run_level(s, amplitude, n);
            ASSERT_EQ(beyond.out.size(), bound.out.size());
            double worst = 0.0;
            for (std::size_t k = 0; k < n; ++k) worst = std::max(worst, std::fabs(static_cast<double>(beyond.out[k]) - bound.out[k]));
            EXPECT_LE(worst, 1e-5);
        }
    }
}

// The engines carry a Newton work budget. It never holds a block back for any signal the
// chain lets through: at the bound the output is the same to the bit as without a budget.
TEST(HostileInput, WorkBudgetNeverBindsAtTheInputBound) {
    const std::size_t n = kFullLength ? 4800 : 1200;
    for (const Shape& s : shapes()) {
        SCOPED_TRACE(s.name);
        StereoModel with = default_model(48000.0, 2);
        StereoModel without = default_model(48000.0, 2);
        for (ChannelModel& ch : without.channels) {
            ASSERT_TRUE(ch.input_stage.budget);
            ASSERT_TRUE(ch.output_stage.budget);
            ch.input_stage.set_budget(std::nullopt);
            ch.output_stage.set_budget(std::nullopt);
        }
        const EngineParams p;
        RampedLevels l1(48000.0), l2(48000.0);
        const std::vector<float> in = make(s, 48000.0, kInputBound, n);
        const std::vector<float> a = run_signal(with, p, l1, in, 2);
        const std::vector<float> b = run_signal(without, p, l2, in, 2);
        EXPECT_EQ(std::memcmp(a.data(), b.data(), n * sizeof(float)), 0);
    }
}

// Driven directly with voltages the chain never lets through, an engine spends on average what
// its budget allows the full solves (about 24 units a block step) and the fast iterations that
// each step tries first: 28 and 48 units a step for the two engines. Without a budget such a
// drive costs over a thousand units a step.
TEST(HostileInput, WorkBudgetBoundsAnEngineDrivenFarBeyondTheBoard) {
    StereoModel m = default_model(48000.0, 2);
    ChannelModel& ch = m.channels[0];
    const std::size_t steps = kFullLength ? 4000 : 1000;
    for (solver::BlockEngine* e : {&ch.input_stage, &ch.output_stage}) {
        // The first half spends the reserve the budget keeps for bursts; the second is measured.
        std::uint64_t mid = 0;
        for (std::size_t k = 0; k < steps; ++k) {
            if (k == steps / 2) mid = engine_work(*e);
            const double v = (k & 1U) != 0 ? -1e5 : 1e5;
            e->step(0.5 * v, -0.5 * v);
        }
        const double per_step = static_cast<double>(engine_work(*e) - mid) / static_cast<double>(steps - steps / 2);
        EXPECT_LT(per_step, 100.0);
    }
}

// Bad input on the left channel only, one 256-sample burst at a time, each followed by a
// normal signal; the right channel plays a normal signal throughout.
struct Burst {
    const char* name;
    std::function<float(std::size_t, double)> at;  // sample index in the burst, host rate
};

const std::vector<Burst>& bursts() {
    static const std::vector<Burst> all = {
        {"±FLT_MAX every sample", [](std::size_t k, double) { return (k & 1U) != 0 ? -FLT_MAX : FLT_MAX; }},
        {"±FLT_MAX every 32 samples", [](std::size_t k, double) { return (k / 32 & 1U) != 0 ? -FLT_MAX : FLT_MAX; }},
        {"DC +1e6", [](std::size_t, double) { return 1e6f; }},
        {"DC -1e6", [](std::size_t, double) { return -1e6f; }},
        {"1e30 once in silence", [](std::size_t k, double) { return k == 7 ? 1e30f : 0.0f; }},
        {"largest subnormal", [](std::size_t, double) { return std::nextafter(FLT_MIN, 0.0f); }},
        {"alternation at +140 dBFS", [](std::size_t k, double) { return (k & 1U) != 0 ? -1e7f : 1e7f; }},
        {"15 kHz at +140 dBFS", [](std::size_t k, double r) { return static_cast<float>(1e7 * sine_at(k, r, 15000.0)); }},
        {"infinities and NaN", [](std::size_t k, double) {
             const float v[3] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
             return v[k % 3];
         }},
    };
    return all;
}

struct Config {
    double rate;
    std::uint8_t factor;
    bool xfmr;
    StereoMode mode;
};

std::string describe(const Config& c) {
    return std::to_string(static_cast<int>(c.rate)) + " Hz, factor " + std::to_string(c.factor) +
           (c.xfmr ? ", transformer" : "") + (c.mode == StereoMode::Stereo ? ", STEREO" : ", LINK");
}

// Every bad burst on every rate, factor, transformer switch and stereo mode: the output stays
// finite, the right channel is the same to the bit as beside a normal left channel, and once
// the burst is over the left channel plays its tone as it would have without the burst.
TEST(HostileInput, BadBurstsOnOneChannelLeaveTheOtherAloneAndPassQuickly) {
    constexpr std::size_t kBlock = 256;
    const std::size_t after = kFullLength ? 8 : 4;  // normal blocks after each burst
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        for (const std::uint8_t factor : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{4}}) {
            for (const bool xfmr : {false, true}) {
                for (const StereoMode mode : {StereoMode::Stereo, StereoMode::Link}) {
                    if (!kFullLength && mode == StereoMode::Link) continue;  // debug builds: STEREO only
                    const Config c{rate, factor, xfmr, mode};
                    SCOPED_TRACE(describe(c));
                    EngineParams p;
                    p.os = factor == 1 ? 0 : factor == 2 ? 1 : 2;
                    p.xfmr = xfmr;
                    p.mode = mode;
                    StereoModel clean = default_model(rate, factor);
                    StereoModel hit = default_model(rate, factor);
                    RampedLevels clean_levels(rate), hit_levels(rate);
                    ClipIndicators clip;
                    std::vector<float> cl(kBlock), cr(kBlock), hl(kBlock), hr(kBlock);
                    const std::span<float> clean_spans[2] = {cl, cr};
                    const std::span<float> hit_spans[2] = {hl, hr};
                    std::size_t t = 0;
                    for (const Burst& b : bursts()) {
                        SCOPED_TRACE(b.name);
                        double clean_gain = 0.0, hit_gain = 0.0;
                        for (std::size_t blk = 0; blk <= after; ++blk) {
                            for (std::size_t k = 0; k < kBlock; ++k, ++t) {
                                cl[k] = static_cast<float>(0.1 * sine_at(t, rate, 1000.0));
                                cr[k] = hr[k] = static_cast<float>(0.3 * sine_at(t, rate, 440.0));
                                hl[k] = blk == 0 ? b.at(k, rate) : cl[k];
                            }
                            clean.process_block(p, clean_levels, clean_spans, clip, true);
                            hit.process_block(p, hit_levels, hit_spans, clip, true);
                            ASSERT_TRUE(all_finite(hl));
                            ASSERT_EQ(std::memcmp(cr.data(), hr.data(), kBlock * sizeof(float)), 0)
                                << "block " << blk;
                            if (blk == after) {
                                clean_gain = sine_gain(cl, 1000.0, rate, 0.1, kBlock);
                                hit_gain = sine_gain(hl, 1000.0, rate, 0.1, kBlock);
                            }
                        }
                        // The tone plays at its level again (a burst of DC leaves a slow decay
                        // through the transformer, as a full-scale one does; it carries no tone).
                        EXPECT_NEAR(db(hit_gain), db(clean_gain), 0.5);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace vrk_h47
