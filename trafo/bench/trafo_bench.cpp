// Speed of one transformer step at a quiet and a saturating level.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "trafo/trafo_state.hpp"

namespace {

void BM_TrafoStep(benchmark::State& state) {
    const double peak = static_cast<double>(state.range(0));
    trafo::TrafoState s = trafo::make_trafo_state(trafo::TrafoModel::embedded(true), 1.0 / 96000.0, 2000.0);
    const double step = 2.0 * std::numbers::pi * 100.0 / 96000.0;
    double phase = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(trafo::trafo_step(s, peak * std::sin(phase)));
        phase += step;
    }
    state.counters["iterations_per_step"] =
        static_cast<double>(s.iterations) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_TrafoStep)->Arg(1)->Arg(100);

}  // namespace
