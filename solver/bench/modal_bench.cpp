// Cost per sample of the modal recursion beside a dense state-space step of the same size.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "random_systems.hpp"
#include "solver/modal/modal_model.hpp"
#include "solver/modal/modal_step.hpp"

namespace {

void BM_ModalStep(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    // Both benchmarks seed with 7, so at each size they step the same random system.
    std::mt19937_64 rng(7);
    const solver::LinearModel lin = solver::testing::random_stable_system(n, rng);
    auto model = solver::ModalModel::from_linear(lin, 0.0);
    if (!model) {
        state.SkipWithError(model.error().c_str());
        return;
    }
    double u = 1.0;
    for (auto _ : state) {
        const double y = solver::run_modal_sample(*model, u);
        benchmark::DoNotOptimize(y);
        // Flipping the input's sign every sample keeps the input from becoming constant.
        u = -u;
    }
    state.counters["registers"] = static_cast<double>(model->register_count);
}

void BM_DenseStep(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::mt19937_64 rng(7);
    const solver::LinearModel lin = solver::testing::random_stable_system(n, rng);
    std::vector<double> x(n, 0.0), next(n, 0.0);
    double u = 1.0;
    for (auto _ : state) {
        // A direct step: y = C·x + D·u, then x' = A·x + B·u with A row-major, which is O(n²) per
        // sample; the output uses the state from before the update.
        double y = lin.D * u;
        for (std::size_t k = 0; k < n; ++k) y += lin.C[k] * x[k];
        for (std::size_t r = 0; r < n; ++r) {
            double s = lin.B[r] * u;
            const double* row = &lin.A[r * n];
            for (std::size_t k = 0; k < n; ++k) s += row[k] * x[k];
            next[r] = s;
        }
        // swap makes next the new state without copying it.
        x.swap(next);
        benchmark::DoNotOptimize(y);
        u = -u;
    }
}

// Sizes 32, 64, 128 and 256.
BENCHMARK(BM_ModalStep)->RangeMultiplier(2)->Range(32, 256);
BENCHMARK(BM_DenseStep)->RangeMultiplier(2)->Range(32, 256);

}  // namespace
