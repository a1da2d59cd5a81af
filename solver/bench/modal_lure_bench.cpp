// Cost per sample of a modal Lur'e model: the linear part plus a Newton solve over its channels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "random_systems.hpp"
#include "solver/modal_mimo/modal_lure.hpp"

namespace {

// n states (a random stable state matrix), two external inputs and outputs, k dead-band channels.
solver::MimoLinearModel random_probe(std::size_t n, std::size_t k, std::mt19937_64& rng) {
    // The state matrix comes from a stable random system; every other matrix entry is drawn
    // uniformly from [−0.5, 0.5].
    const solver::LinearModel base = solver::testing::random_stable_system(n, rng);
    std::uniform_real_distribution<double> coef(-0.5, 0.5);
    solver::MimoLinearModel lin;
    lin.n = n;
    // Two external inputs plus one per channel, and two external outputs plus two per channel:
    // with k = 4, m = 6 and p = 10.
    lin.m = 2 + k;
    lin.p = 2 + 2 * k;
    lin.a = base.A;
    for (std::size_t i = 0; i < n * lin.m; ++i) lin.b.push_back(coef(rng));
    for (std::size_t i = 0; i < lin.p * n; ++i) lin.c.push_back(coef(rng));
    for (std::size_t i = 0; i < lin.p * lin.m; ++i) lin.d.push_back(coef(rng));
    lin.w.assign(n, 0.0);
    lin.x_op.assign(n, 0.0);
    // Small output offsets, at most 0.005 in size.
    for (std::size_t i = 0; i < lin.p; ++i) lin.y0.push_back(0.01 * coef(rng));
    return lin;
}

void BM_ModalLureStep(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto k = static_cast<std::size_t>(state.range(1));
    std::mt19937_64 rng(11);
    // Every channel gets the same parameters.
    const std::vector<solver::LureChannelParams> channels(k, solver::LureChannelParams{0.01, 0.02, 0.8});
    auto lure = solver::ModalLure::create(random_probe(n, k, rng), 2, channels);
    if (!lure) {
        state.SkipWithError(lure.error().c_str());
        return;
    }
    std::vector<double> in(2), out(2);
    std::size_t sample = 0;
    for (auto _ : state) {
        // Only the first input is driven, with a slow sine; the second stays zero.
        in[0] = 0.5 * std::sin(0.01 * static_cast<double>(sample++));
        lure->step(in, out);
        benchmark::DoNotOptimize(out.data());
    }
    // Average Newton iterations per sample; taking the max with 1 avoids dividing by zero when no
    // sample ran.
    state.counters["newton_per_sample"] =
        static_cast<double>(lure->total_iterations) / static_cast<double>(std::max<std::size_t>(sample, 1));
}
BENCHMARK(BM_ModalLureStep)->Args({8, 2})->Args({16, 4})->Args({32, 4});

}  // namespace
