// Speed of the fixed-plan LU solve beside a dense LU of the same size.
#include <benchmark/benchmark.h>

#include <random>

#include "../tests/newton/random_circuit_matrix.hpp"
#include "solver/mna/dense_lu.hpp"
#include "solver/mna/fixed_lu.hpp"

namespace {

// Seeding with n gives each size the same matrix on every run and across the benchmarks below, so
// their times can be compared.
solver::test::RandomMatrix bench_matrix(std::size_t n) {
    std::mt19937_64 rng(n);
    return solver::test::random_circuit_matrix(rng, n);
}

void BM_FixedLuSolve(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto m = bench_matrix(n);
    // The plan is built once outside the loop; only solve is timed.
    const auto lu = solver::FixedLu::create(m.jm, n);
    std::vector<double> jm(n * n), f(n);
    for (auto _ : state) {
        // The matrix and right side are refilled every iteration, so each solve starts from the
        // same input; BM_CopyOnly times that refill alone for comparison.
        std::copy(m.jm.begin(), m.jm.end(), jm.begin());
        std::fill(f.begin(), f.end(), 1e-3);
        benchmark::DoNotOptimize(lu->solve(jm, f));
    }
}
BENCHMARK(BM_FixedLuSolve)->Arg(30)->Arg(60);

void BM_DenseLuSolve(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto m = bench_matrix(n);
    std::vector<double> jm(n * n), f(n);
    for (auto _ : state) {
        std::copy(m.jm.begin(), m.jm.end(), jm.begin());
        std::fill(f.begin(), f.end(), 1e-3);
        benchmark::DoNotOptimize(solver::dense_lu(jm, f, n));
    }
}
BENCHMARK(BM_DenseLuSolve)->Arg(30)->Arg(60);

void BM_CopyOnly(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto m = bench_matrix(n);
    std::vector<double> jm(n * n), f(n);
    for (auto _ : state) {
        std::copy(m.jm.begin(), m.jm.end(), jm.begin());
        std::fill(f.begin(), f.end(), 1e-3);
        benchmark::DoNotOptimize(jm.data());
    }
}
BENCHMARK(BM_CopyOnly)->Arg(30)->Arg(60);

void BM_FixedLuPlan(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto m = bench_matrix(n);
    // Times only the plan construction, which solve does not repeat.
    for (auto _ : state) benchmark::DoNotOptimize(solver::FixedLu::create(m.jm, n));
}
BENCHMARK(BM_FixedLuPlan)->Arg(30)->Arg(60);

}  // namespace
