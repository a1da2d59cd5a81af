// Cost of the hand-coded stage per sample at 96 kHz, oversampled 2 and 4 times.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "solver/front_back/stage_model.hpp"

namespace {

void BM_StageModel(benchmark::State& state) {
    const double dt = 1.0 / 96000;
    // Uses the default parameter record at 96 kHz, and the oversampling factor comes from the
    // benchmark argument, 2 or 4.
    auto made = solver::front_back::StageModel::create(dt, solver::ModelParams{});
    if (!made) {
        state.SkipWithError(made.error().c_str());
        return;
    }
    solver::front_back::StageModel s = *made;
    s.quick_exit = true;
    s.set_oversampling(static_cast<unsigned>(state.range(0)));
    const double w = 2.0 * std::numbers::pi * 1000.0 * dt;
    int k = 0;
    for (auto _ : state) {
        // The drive level switches every 4800 samples (50 ms): samples 0–4799 use 4.0, 4800–9599
        // use 0.4, and so on.
        const double level = (k / 4800) % 2 == 0 ? 4.0 : 0.4;
        // The second input is a 0.1 V sine at 300 Hz, since 0.3·w.
        benchmark::DoNotOptimize(s.step(level * std::sin(w * k), 0.1 * std::sin(0.3 * w * k)));
        ++k;
    }
    // Average count of iterations per sample over every timed call.
    state.counters["iterations_per_sample"] = static_cast<double>(s.iterations) / static_cast<double>(k);
}
BENCHMARK(BM_StageModel)->Arg(2)->Arg(4);

}  // namespace
