// Silence handling: when the fade starts, its shape and length, what restarts it, the flush.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "vrk-common/ticho/silence_gate.hpp"

namespace vrk {
namespace {

constexpr double RATE = 48000.0;
constexpr std::size_t BLOCK = 512;

struct Stereo {
    std::vector<float> left = std::vector<float>(BLOCK);
    std::vector<float> right = std::vector<float>(BLOCK);
    void fill(float value) {
        std::fill(left.begin(), left.end(), value);
        std::fill(right.begin(), right.end(), -value);
    }
    std::array<std::span<float>, 2> spans() { return {std::span<float>(left), std::span<float>(right)}; }
};

float smoothstep_gain(std::uint64_t done, double length) {
    const auto g = static_cast<float>(std::clamp(1.0 - static_cast<double>(done) / length, 0.0, 1.0));
    return (3.0f - 2.0f * g) * g * g;
}

TEST(SilenceGate, FadeStartsAfterTwoSecondsLastsAHundredMillisecondsThenZeros) {
    SilenceGate gate;
    Stereo out;
    const float level = 9e-6f;  // below the loud threshold, above the flush level
    // 96000 / 512 = 187.5: the count first exceeds two seconds in block 188 (index 187).
    const std::size_t first_fade_block = 187;
    std::uint64_t faded = 0;  // samples since the fade started
    for (std::size_t block = 0; block < 220; ++block) {
        out.fill(level);
        const auto spans = out.spans();
        gate.process(spans, true, RATE);
        for (std::size_t i = 0; i < BLOCK; ++i) {
            if (block < first_fade_block) {
                ASSERT_EQ(out.left[i], level) << block << " " << i;
                ASSERT_EQ(out.right[i], -level) << block << " " << i;
                continue;
            }
            const std::uint64_t j = faded + i;
            if (j >= 4800) {
                ASSERT_EQ(out.left[i], 0.0f) << j;
                ASSERT_EQ(out.right[i], 0.0f) << j;
            } else if (!(out.left[i] == 0.0f && level * smoothstep_gain(j, 4800.0) < 1e-10f)) {
                // Exact zeros are allowed only where the whole block had faded below the flush level.
                ASSERT_FLOAT_EQ(out.left[i], level * smoothstep_gain(j, 4800.0)) << j;
                ASSERT_FLOAT_EQ(out.right[i], -level * smoothstep_gain(j, 4800.0)) << j;
            }
        }
        if (block >= first_fade_block) faded += BLOCK;
    }
    EXPECT_EQ(faded, 33u * BLOCK);
    EXPECT_GT(gate.fade_done(), 4800u);
}

TEST(SilenceGate, FadeShapeAtItsStartMiddleAndEnd) {
    SilenceGate gate;
    Stereo out;
    for (int block = 0; block < 188; ++block) {  // up to and including the first fading block
        out.fill(1e-6f);
        const auto spans = out.spans();
        gate.process(spans, true, RATE);
    }
    EXPECT_EQ(out.left[0], 1e-6f);  // the first sample of the fade is untouched
    EXPECT_FLOAT_EQ(out.left[256], 1e-6f * smoothstep_gain(256, 4800.0));
    // Skip on to the middle of the fade: 2400 = 4 blocks of 512 + 352.
    for (int block = 0; block < 4; ++block) {
        out.fill(1e-6f);
        const auto spans = out.spans();
        gate.process(spans, true, RATE);
    }
    EXPECT_FLOAT_EQ(out.left[2400 - 5 * 512 + 512], 0.5e-6f);
}

TEST(SilenceGate, NonZeroInputRestartsTheCount) {
    SilenceGate gate;
    Stereo out;
    for (int block = 0; block < 200; ++block) {
        out.fill(1e-6f);
        const auto spans = out.spans();
        gate.process(spans, true, RATE);
    }
    ASSERT_GT(gate.fade_done(), 0u);
    // One input sample of 1e-30 makes the block non-silent: counters restart, output untouched.
    out.fill(5e-11f);
    auto spans = out.spans();
    gate.process(spans, false, RATE);
    EXPECT_EQ(gate.silent_samples(), 0u);
    EXPECT_EQ(gate.fade_done(), 0u);
    EXPECT_EQ(out.left[0], 5e-11f);
    // Another two seconds must pass before the next fade.
    for (int block = 0; block < 187; ++block) {
        out.fill(1e-6f);
        spans = out.spans();
        gate.process(spans, true, RATE);
        ASSERT_EQ(out.left[BLOCK - 1], 1e-6f) << block;
    }
    EXPECT_EQ(gate.fade_done(), 0u);
}

TEST(SilenceGate, LoudOutputRestartsTheFade) {
    struct Case {
        const char* name;
        float loud;
    };
    for (const Case c : {Case{"exactly 1e-5", 1e-5f}, Case{"negative", -2e-5f}, Case{"NaN", NAN}}) {
        SilenceGate gate;
        Stereo out;
        for (int block = 0; block < 190; ++block) {
            out.fill(1e-6f);
            const auto spans = out.spans();
            gate.process(spans, true, RATE);
        }
        ASSERT_GT(gate.fade_done(), 0u) << c.name;
        out.fill(1e-6f);
        out.right[100] = c.loud;
        auto spans = out.spans();
        gate.process(spans, true, RATE);
        EXPECT_EQ(gate.fade_done(), 0u) << c.name;
        EXPECT_EQ(out.left[BLOCK - 1], 1e-6f) << c.name;  // left as it was
        // The next quiet block fades again from full level.
        out.fill(1e-6f);
        spans = out.spans();
        gate.process(spans, true, RATE);
        EXPECT_EQ(out.left[0], 1e-6f) << c.name;
        EXPECT_LT(out.left[BLOCK - 1], 1e-6f) << c.name;
        EXPECT_EQ(gate.fade_done(), BLOCK) << c.name;
    }
}

TEST(SilenceGate, FlushGivesExactZerosAtOnceOnlyForSilentInput) {
    SilenceGate gate;
    Stereo out;
    out.fill(9e-11f);
    auto spans = out.spans();
    gate.process(spans, true, RATE);
    for (std::size_t i = 0; i < BLOCK; ++i) ASSERT_EQ(out.left[i], 0.0f);
    for (std::size_t i = 0; i < BLOCK; ++i) ASSERT_EQ(out.right[i], 0.0f);

    out.fill(9e-11f);
    out.left[7] = 1e-10f;  // one sample at the flush level keeps the block
    spans = out.spans();
    gate.process(spans, true, RATE);
    EXPECT_EQ(out.left[0], 9e-11f);

    out.fill(9e-11f);
    spans = out.spans();
    gate.process(spans, false, RATE);  // input not silent: nothing is touched
    EXPECT_EQ(out.left[0], 9e-11f);
}

TEST(SilenceGate, FadeCoversTheShortestChannelFlushCoversAll) {
    SilenceGate gate;
    std::vector<float> a(BLOCK, 1e-6f), b(BLOCK / 2, 1e-6f);
    for (int block = 0; block < 400; ++block) {
        std::fill(a.begin(), a.end(), 1e-6f);
        std::fill(b.begin(), b.end(), 1e-6f);
        const std::array<std::span<float>, 2> spans{std::span<float>(a), std::span<float>(b)};
        gate.process(spans, true, RATE);
        if (block == 374) {  // 375 × 256 = 96000: not yet more than two seconds
            EXPECT_EQ(a[BLOCK / 2 - 1], 1e-6f);
        }
        if (block == 375) {
            EXPECT_LT(a[BLOCK / 2 - 1], 1e-6f);  // faded
            EXPECT_EQ(a[BLOCK - 1], 1e-6f);      // beyond the shortest channel: untouched
        }
    }
    EXPECT_EQ(gate.silent_samples(), 400u * BLOCK / 2);
    for (const float x : a) EXPECT_EQ(x, 0.0f);  // after the fade every sample of every buffer
}

}  // namespace
}  // namespace vrk
