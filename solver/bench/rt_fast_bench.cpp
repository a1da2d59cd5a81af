// Speed of the hybrid engine beside the seven-block engine of the same board, and of one diode branch.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "../tests/rt_fast/fast_board_fixture.hpp"
#include "solver/rt_fast/rt_fast_model.hpp"

namespace {

using namespace solver;
using namespace solver::rt_fast;

constexpr double kFs = 96000.0;

ModelParams warped() {
    ModelParams p = test::fast_params();
    prewarp_fast_caps(p, kFs);
    return p;
}

// A 1 kHz sine at the stage's clipping, one sample per call.
struct Drive {
    std::uint64_t k = 0;
    double next() {
        return 3.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(k++ % 96) / kFs);
    }
};

// ns per model-rate sample of RtFastModel::step at decimation 1, 2 and 4.
void BM_RtFastStep(benchmark::State& state) {
    auto m = RtFastModel::build(test::fast_circuit(), warped(), 1.0 / kFs,
                                static_cast<std::uint64_t>(state.range(0)));
    if (!m) {
        state.SkipWithError(m.error().c_str());
        return;
    }
    Drive d;
    for (std::uint64_t k = 0; k < 9600; ++k) m->step_diff(d.next());
    for (auto _ : state) benchmark::DoNotOptimize(m->step_diff(d.next()));
}
BENCHMARK(BM_RtFastStep)->Arg(1)->Arg(2)->Arg(4);

// The same board with the stage's three blocks in the block engine (slow every D-th sample).
void BM_SevenBlockStep(benchmark::State& state) {
    auto e = BlockEngine::build(test::fast_circuit(), warped(), test::fast_blocks(), 1.0 / kFs, 0.5,
                                static_cast<std::uint64_t>(state.range(0)), false);
    if (!e) {
        state.SkipWithError(e.error().c_str());
        return;
    }
    Drive d;
    for (std::uint64_t k = 0; k < 9600; ++k) e->step_differential(d.next());
    for (auto _ : state) benchmark::DoNotOptimize(e->step_differential(d.next()));
}
BENCHMARK(BM_SevenBlockStep)->Arg(1)->Arg(2)->Arg(4);

// Both engines in one run, alternating blocks of 960 samples: ns per sample of each and their ratio.
void BM_RtFastAgainstSevenBlocks(benchmark::State& state) {
    const auto decim = static_cast<std::uint64_t>(state.range(0));
    auto m = RtFastModel::build(test::fast_circuit(), warped(), 1.0 / kFs, decim);
    auto e = BlockEngine::build(test::fast_circuit(), warped(), test::fast_blocks(), 1.0 / kFs, 0.5, decim, false);
    if (!m || !e) {
        state.SkipWithError("build failed");
        return;
    }
    Drive dm, de;
    double fast_ns = 0.0, seven_ns = 0.0;
    std::uint64_t n = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < 960; ++k) benchmark::DoNotOptimize(m->step_diff(dm.next()));
        const auto t1 = std::chrono::steady_clock::now();
        for (int k = 0; k < 960; ++k) benchmark::DoNotOptimize(e->step_differential(de.next()));
        const auto t2 = std::chrono::steady_clock::now();
        fast_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        seven_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        n += 960;
    }
    state.counters["fast_ns"] = fast_ns / static_cast<double>(n);
    state.counters["seven_ns"] = seven_ns / static_cast<double>(n);
    state.counters["ratio"] = seven_ns / fast_ns;
}
BENCHMARK(BM_RtFastAgainstSevenBlocks)->Arg(1)->Arg(2)->Arg(4);

void BM_DioCurrent(benchmark::State& state) {
    const Dio d = Dio::with_law(4.1e-9, 1.93 * 0.02585, 1000.66);
    double v = -0.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.current(v));
        v = v > 3.0 ? -0.5 : v + 0.001;
    }
}
BENCHMARK(BM_DioCurrent);

}  // namespace
