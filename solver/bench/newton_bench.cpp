// Speed of a full Newton solve on a 30-to-60-node nonlinear circuit, planned LU beside dense LU.
#include <benchmark/benchmark.h>

#include <vector>

#include "solver/mna/newton.hpp"

namespace {

using namespace solver;

// A resistor ladder from a 5 V supply with a diode to ground at every third node, a cross-link every
// fifth node and a gyrator pair every seventh: the shape of a block with a few junctions and inductors.
MnaSystem ladder_circuit(std::uint64_t n) {
    MnaSystem sys;
    sys.n = n;
    sys.elements.push_back(R{1, 0, 10.0});
    sys.elements.push_back(Isrc{1, 0, 50.0});
    for (Node k = 1; k < n; ++k) sys.elements.push_back(R{k, k + 1, 1e-3});
    for (Node k = 3; k <= n; k += 3) sys.elements.push_back(Diode{k, 0, 2.52e-9, 1.752, std::nullopt});
    for (Node k = 5; k + 4 <= n; k += 5) sys.elements.push_back(R{k, k + 4, 5e-4});
    for (Node k = 7; k + 2 <= n; k += 7) {
        sys.elements.push_back(Gyr{k, 0, k + 2, 0, 1e-3});
        sys.elements.push_back(R{k + 2, 0, 1e-4});
    }
    sys.elements.push_back(R{n, 0, 1e-4});
    return sys;
}

// The solution, and a start 50 mV away from it on every node (a typical per-sample warm start).
std::vector<double> warm_start(const MnaSystem& sys) {
    NewtonWorkspace ws(sys.n);
    std::vector<double> x(sys.n, 0.0);
    (void)newton_line_search(sys, x, 1.0, 500, 30.0, ws);
    for (double& v : x) v += 0.05;
    return x;
}

void run_newton(benchmark::State& state, bool planned) {
    const auto n = static_cast<std::uint64_t>(state.range(0));
    const auto sys = ladder_circuit(n);
    const auto start = warm_start(sys);
    NewtonWorkspace ws(n);
    ws.tol = 1e-5;
    if (planned) {
        std::vector<double> jm(n * n, 0.0), f(n, 0.0);
        eval_mna(sys, start, no_history, 1.0, jm, f);
        ws.set_list_lu(*FixedLu::create(jm, n), jm);
    }
    std::vector<double> x(n);
    std::uint64_t iterations = 0;
    for (auto _ : state) {
        std::copy(start.begin(), start.end(), x.begin());
        const auto before = ws.iterations;
        benchmark::DoNotOptimize(newton_line_search(sys, x, 1.0, 50, 30.0, ws));
        iterations += ws.iterations - before;
    }
    state.counters["iterations"] =
        benchmark::Counter(static_cast<double>(iterations) / static_cast<double>(state.iterations()));
    state.counters["dense_fallbacks"] = static_cast<double>(ws.dense_fallbacks);
}

void BM_NewtonPlannedLu(benchmark::State& state) { run_newton(state, true); }
void BM_NewtonDenseLu(benchmark::State& state) { run_newton(state, false); }
BENCHMARK(BM_NewtonPlannedLu)->Arg(30)->Arg(60);
BENCHMARK(BM_NewtonDenseLu)->Arg(30)->Arg(60);

}  // namespace
