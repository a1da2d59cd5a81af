// Cost of one MNA evaluation on a 46-node circuit of op-amp stages with diode
// clippers and transistors (every element kind present).
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/mna/mixed_circuit.hpp"
#include "solver/mna/noise_sources.hpp"

namespace {

using solver::MnaSystem;

// x is declared before sys because sys is built by mixed_circuit(stages, x), which receives x, and
// members are initialized in declaration order.
struct Setup {
    std::vector<double> x;
    MnaSystem sys;
    std::vector<double> jm;
    std::vector<double> f;
    std::vector<double> history;
    std::vector<std::uint64_t> positions;

    explicit Setup(int stages) : sys(solver::testing::mixed_circuit(stages, x)) {
        jm.assign(sys.n * sys.n, 0.0);
        f.assign(sys.n, 0.0);
        // The limit history and the sparse positions are filled once here, so the timed calls
        // start from prepared state.
        solver::update_limit_history(sys, x, history);
        solver::eval_mna_sparse(sys, x, 1.0, jm, f, positions);
    }
};

void BM_EvalMna(benchmark::State& state) {
    Setup s(9);
    for (auto _ : state) {
        solver::eval_mna(s.sys, s.x, s.history, 1.0, s.jm, s.f);
        benchmark::DoNotOptimize(s.f.data());
        benchmark::ClobberMemory();
    }
    state.counters["nodes"] = static_cast<double>(s.sys.n);
    state.counters["elements"] = static_cast<double>(s.sys.elements.size());
}
BENCHMARK(BM_EvalMna);

void BM_EvalMnaSparse(benchmark::State& state) {
    Setup s(9);
    // The arguments 0 and 1 switch sys.fast, timing the sparse evaluation both ways.
    s.sys.fast = state.range(0) != 0;
    for (auto _ : state) {
        solver::eval_mna_sparse(s.sys, s.x, 1.0, s.jm, s.f, s.positions);
        benchmark::DoNotOptimize(s.f.data());
        benchmark::ClobberMemory();
    }
    state.counters["nodes"] = static_cast<double>(s.sys.n);
}
BENCHMARK(BM_EvalMnaSparse)->Arg(0)->Arg(1)->ArgName("fast");

void BM_EvalMnaBlockBypass(benchmark::State& state) {
    Setup s(9);
    // The tolerance is set before the loop, and every timed block evaluation sees the same x.
    s.sys.set_bypass_tolerance(1e-3);
    for (auto _ : state) {
        solver::eval_mna_block(s.sys, s.x, 1.0, s.jm, s.f);
        benchmark::DoNotOptimize(s.f.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EvalMnaBlockBypass);

void BM_UpdateNoiseSources(benchmark::State& state) {
    Setup s(9);
    // A fixed seed gives the same noise draws on every run.
    std::uint64_t rng = 0x9E3779B97F4A7C15ULL;
    for (auto _ : state) {
        solver::update_noise_sources(s.sys, rng, 24000.0, 1.0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateNoiseSources);

}  // namespace
