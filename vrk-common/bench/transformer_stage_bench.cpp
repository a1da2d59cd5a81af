// Speed of the transformer stage per host sample, with and without its 2× oversampling.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "vrk-common/xfmr/transformer_stage.hpp"

namespace {

void BM_TransformerStage(benchmark::State& state) {
    const auto rate = static_cast<double>(state.range(0));
    const bool on = state.range(1) != 0;
    vrk::TransformerStage stage(rate, 11.233724381389269);
    stage.set_drive_target(vrk::saturation_drive_target(2));
    stage.reset();
    state.SetLabel(rate < vrk::TransformerStage::OVERSAMPLING_BELOW_HZ ? "2x oversampled" : "not oversampled");
    constexpr int BLOCK = 1024;
    const double step = 2.0 * 3.141592653589793 * 440.0 / rate;
    double phase = 0.0;
    for (auto _ : state) {
        float acc = 0.0f;
        for (int i = 0; i < BLOCK; ++i) {
            acc += stage.process(0.5f * static_cast<float>(std::sin(phase)), on);
            phase += step;
        }
        benchmark::DoNotOptimize(acc);
    }
    // Newton iterations per core step (the core runs r times per host sample).
    const double core_steps = static_cast<double>(state.iterations()) * BLOCK *
                              (rate < vrk::TransformerStage::OVERSAMPLING_BELOW_HZ ? 2.0 : 1.0);
    state.counters["iterations_per_step"] = static_cast<double>(stage.core().iterations) / std::max(core_steps, 1.0);
    // Seconds per host sample, shown with an SI prefix ("16.2n" is 16.2 ns).
    state.counters["per_sample"] =
        benchmark::Counter(BLOCK, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TransformerStage)->Args({48000, 1})->Args({96000, 1})->Args({192000, 1})->Args({48000, 0});

}  // namespace
