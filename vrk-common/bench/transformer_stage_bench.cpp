// Speed of the transformer stage per host sample, with and without its 2× oversampling.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "vrk-common/xfmr/transformer_stage.hpp"

namespace {

// Runs the stage, transformer at +6 dB drive, on `signal(t)` (t in seconds) at `rate`.
template <typename Signal>
void run_stage(benchmark::State& state, double rate, bool on, Signal signal) {
    vrk::TransformerStage stage(rate, 11.233724381389269);
    stage.set_drive_target(vrk::saturation_drive_target(2));
    stage.reset();
    state.SetLabel(rate < vrk::TransformerStage::OVERSAMPLING_BELOW_HZ ? "2x oversampled" : "not oversampled");
    constexpr int BLOCK = 1024;
    // One second of the signal, made beforehand so that only the stage is timed.
    std::vector<float> input(static_cast<std::size_t>(rate));
    for (std::size_t n = 0; n < input.size(); ++n) input[n] = signal(static_cast<double>(n) / rate);
    std::size_t pos = 0;
    for (auto _ : state) {
        float acc = 0.0f;
        for (int i = 0; i < BLOCK; ++i) {
            acc += stage.process(input[pos], on);
            if (++pos == input.size()) pos = 0;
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

constexpr double TWO_PI = 2.0 * 3.141592653589793;

// A 440 Hz tone at half of full scale.
void BM_TransformerStage(benchmark::State& state) {
    run_stage(state, static_cast<double>(state.range(0)), state.range(1) != 0,
              [](double t) { return 0.5f * static_cast<float>(std::sin(TWO_PI * 440.0 * t)); });
}
// A 60 Hz tone with a 1234 Hz one a third as loud, at a peak of 1/1000ths of full scale
// (1000, 50, 1): low tones swing the core furthest.
void BM_TransformerStageLowTone(benchmark::State& state) {
    const double peak = static_cast<double>(state.range(1)) / 1000.0;
    run_stage(state, static_cast<double>(state.range(0)), true, [peak](double t) {
        return static_cast<float>(peak * (0.75 * std::sin(TWO_PI * 60.0 * t) + 0.25 * std::sin(TWO_PI * 1234.0 * t)));
    });
}
BENCHMARK(BM_TransformerStage)->Args({48000, 1})->Args({96000, 1})->Args({192000, 1})->Args({48000, 0});
BENCHMARK(BM_TransformerStageLowTone)->Args({48000, 1000})->Args({48000, 50})->Args({48000, 1});

}  // namespace
