// The per-sample calls of every block allocate nothing once the block is built.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "test_support/allocation_counter.hpp"
#include "vrk-common/resample/half_band_resampler.hpp"
#include "vrk-common/ticho/silence_gate.hpp"
#include "vrk-common/xfmr/transformer_stage.hpp"

namespace vrk {
namespace {

// One raw allocation must raise the count by exactly one, so the zero difference in the next test
// shows no allocation happened rather than a blind counter.
TEST(NoAllocation, CounterSeesAllocations) {
    const auto before = kuv::testing::allocation_count();
    void* p = ::operator new(64);
    ::operator delete(p);
    EXPECT_EQ(kuv::testing::allocation_count() - before, 1u);
}

TEST(NoAllocation, ResamplerStageAndGatePerSample) {
    std::vector<HalfBandResampler> resamplers;
    for (const auto& [e, d] : {std::pair{1u, 1u}, {2u, 1u}, {4u, 1u}, {1u, 2u}, {1u, 4u}})
        resamplers.push_back(HalfBandResampler::for_ratio(e, d));
    TransformerStage slow(48000.0, 11.233724381389269);
    TransformerStage fast(192000.0, 11.233724381389269);
    slow.set_drive_target(saturation_drive_target(4));
    std::vector<float> left(256), right(256);
    const std::array<std::span<float>, 2> buffers{std::span<float>(left), std::span<float>(right)};
    SilenceGate gate;

    // Everything is constructed before this count is taken, so only the per-sample calls, the
    // resets and the gate's block calls are measured.
    const auto before = kuv::testing::allocation_count();
    float sink = 0.0f;
    for (int i = 0; i < 4000; ++i) {
        const float x = 0.5f * std::sin(0.05f * static_cast<float>(i));
        for (HalfBandResampler& r : resamplers) {
            std::array<float, 4> buf{};
            r.upsample(x, buf);
            sink += r.downsample(buf);
        }
        // On for 500 samples, then off for 500, so the stages pass through several switch-on and
        // switch-off fades.
        const bool on = (i / 500) % 2 == 0;  // switching on and off, fades included
        sink += slow.process(x, on) + fast.process(x, on);
        // Resets mid-run, so `reset` is held to the same rule as the per-sample calls.
        if (i == 2000) {
            for (HalfBandResampler& r : resamplers) r.reset();
            slow.reset();
        }
    }
    for (int block = 0; block < 400; ++block) gate.process(buffers, true, 48000.0);
    gate.process(buffers, false, 48000.0);
    EXPECT_EQ(kuv::testing::allocation_count(), before);
    // Every output is summed into `sink` and checked here, so the results are used.
    EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
}  // namespace vrk
