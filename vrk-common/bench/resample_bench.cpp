// Speed of a host-rate round trip through each resampler variant.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

#include "vrk-common/resample/half_band_resampler.hpp"

namespace {

constexpr std::uint32_t RATIOS[5][2] = {{1, 1}, {2, 1}, {4, 1}, {1, 2}, {1, 4}};
constexpr const char* NAMES[5] = {"none", "up2", "up4", "down2", "down4"};

void BM_ResamplerRoundTrip(benchmark::State& state) {
    const auto v = static_cast<std::size_t>(state.range(0));
    vrk::HalfBandResampler r = vrk::HalfBandResampler::for_ratio(RATIOS[v][0], RATIOS[v][1]);
    state.SetLabel(NAMES[v]);
    constexpr int BLOCK = 1024;
    std::array<float, BLOCK> in{};
    for (int i = 0; i < BLOCK; ++i) in[i] = std::sin(0.01f * static_cast<float>(i));
    for (auto _ : state) {
        std::array<float, 4> buf{};
        float acc = 0.0f;
        for (const float x : in) {
            r.upsample(x, buf);
            acc += r.downsample(buf);
        }
        benchmark::DoNotOptimize(acc);
    }
    // Seconds per host sample, shown with an SI prefix ("16.2n" is 16.2 ns).
    state.counters["per_sample"] =
        benchmark::Counter(BLOCK, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ResamplerRoundTrip)->DenseRange(0, 4);

}  // namespace
