// Speed of one transformer step at a quiet and a saturating level.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "trafo/trafo_state.hpp"

namespace {

// The argument is the peak of the driving sine in volts: 1 for the quiet run and 100 for the
// saturating one, each at 96 kHz with a 2000 Ω source.
void BM_TrafoStep(benchmark::State& state) {
    const double peak = static_cast<double>(state.range(0));
    trafo::TrafoState s = trafo::make_trafo_state(trafo::TrafoModel::embedded(true), 1.0 / 96000.0, 2000.0);
    // Phase advance per sample for a 100 Hz tone at 96 kHz, so one period spans 96000 / 100 = 960
    // samples.
    const double step = 2.0 * std::numbers::pi * 100.0 / 96000.0;
    double phase = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(trafo::trafo_step(s, peak * std::sin(phase)));
        phase += step;
    }
    // s.iterations sums Newton iterations over every step, so dividing by the benchmark's step
    // count gives the mean per sample; the max with 1 keeps a run of zero steps from dividing by
    // zero.
    state.counters["iterations_per_step"] =
        static_cast<double>(s.iterations) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_TrafoStep)->Arg(1)->Arg(100);

// Two states on two different tones (100 Hz and 137 Hz, 10 V), one sample each per iteration:
// one step after the other (0) or as a pair (1).
void BM_TwoStates(benchmark::State& state) {
    const bool paired = state.range(0) != 0;
    // Both states are copies of one state at rest, so each mode starts from the same coefficients
    // and zero history.
    const trafo::TrafoState initial =
        trafo::make_trafo_state(trafo::TrafoModel::embedded(true), 1.0 / 96000.0, 2000.0);
    trafo::TrafoState a = initial;
    trafo::TrafoState b = initial;
    // One second of samples; 100 Hz and 137 Hz both fit a whole number of periods in it, so
    // wrapping the index back to 0 continues each sine without a jump.
    constexpr std::size_t kLength = 96000;
    // Filled before timing so the sine evaluations stay out of the measured loop.
    std::vector<double> va(kLength), vb(kLength);
    for (std::size_t i = 0; i < kLength; ++i) {
        const double t = static_cast<double>(i) / 96000.0;
        va[i] = 10.0 * std::sin(2.0 * std::numbers::pi * 100.0 * t);
        vb[i] = 10.0 * std::sin(2.0 * std::numbers::pi * 137.0 * t);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        if (paired) {
            benchmark::DoNotOptimize(trafo::trafo_step_pair(a, va[i], b, vb[i]));
        } else {
            benchmark::DoNotOptimize(trafo::trafo_step(a, va[i]));
            benchmark::DoNotOptimize(trafo::trafo_step(b, vb[i]));
        }
        i = i + 1 == kLength ? 0 : i + 1;
    }
    state.SetLabel(paired ? "paired" : "one after the other");
}
BENCHMARK(BM_TwoStates)->Arg(0)->Arg(1);

}  // namespace
