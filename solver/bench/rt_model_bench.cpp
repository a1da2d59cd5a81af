// Cost of one whole-circuit RtModel::step on the equalizer board's input and output stages at
// 96 kHz, with the engine's own per-evaluation and per-solve timings as counters.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "solver/board/board_store.hpp"
#include "solver/board/m11.hpp"
#include "../tests/support/board_fixture.hpp"
#include "solver/rt/rt_model.hpp"

namespace {

constexpr double kRate = 96000.0;

// Builds the trapezoidal whole-circuit model from the variant's parameters at 96 kHz and drives it
// with a 1 V, 1 kHz sine, one step per iteration.
void run_rt_model(benchmark::State& state, solver::board::EqBoardVariant variant) {
    auto parsed = solver::testing::board_circuit();
    if (!parsed) {
        state.SkipWithError(parsed.error().c_str());
        return;
    }
    const solver::Circuit circuit = std::move(*parsed);
    const solver::ModelParams p = solver::testing::board_variant_params(variant, kRate);
    auto model = solver::RtModel::build_trapezoidal(circuit, p, 1.0 / kRate);
    if (!model) {
        state.SkipWithError(model.error().c_str());
        return;
    }
    const bool output = variant == solver::board::EqBoardVariant::OutputStage;
    // Phase step per sample: 2π·1000/96000 ≈ 0.0654 rad, so one sine period spans 96 samples.
    const double w = 2.0 * std::numbers::pi * 1000.0 / kRate;
    std::uint64_t k = 0;
    for (auto _ : state) {
        const double v = std::sin(w * static_cast<double>(k++));
        // The output stage gets the sine on its first input and 0 on its second. The input stage
        // takes it as a single differential value.
        const bool ok = output ? model->step_pair(v, 0.0) : model->step_differential(v);
        benchmark::DoNotOptimize(ok);
    }
    // The model's own timing pass runs after the timed loop. Holds and retries are totals over
    // every timed step.
    const solver::RtBenchmark b = model->benchmark(200);
    state.counters["variables"] = static_cast<double>(b.variables);
    state.counters["nonzeros"] = static_cast<double>(b.nonzeros);
    state.counters["eval_us"] = b.eval_us;
    state.counters["solve_us"] = b.solve_us;
    state.counters["holds"] = static_cast<double>(model->holds);
    state.counters["retries"] = static_cast<double>(model->retries);
    // Reports 1 only if the model state stayed finite after all the steps.
    state.counters["finite"] = model->is_finite() ? 1.0 : 0.0;
}

void BM_RtModelStepInputStage(benchmark::State& state) {
    run_rt_model(state, solver::board::EqBoardVariant::InputStage);
}
void BM_RtModelStepOutputStage(benchmark::State& state) {
    run_rt_model(state, solver::board::EqBoardVariant::OutputStage);
}

}  // namespace

BENCHMARK(BM_RtModelStepInputStage);
BENCHMARK(BM_RtModelStepOutputStage);
