// Speed of a full Newton solve on a 30-to-60-node nonlinear circuit, planned LU beside dense LU,
// and of one step of a three-node peak detector with and without the seeded line search.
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

// A peak detector of three nodes, the shape of a small block that is solved by Newton at every
// step: two Norton ports, two diodes charging one capacitor companion, a discharge resistor.
MnaSystem peak_detector() {
    MnaSystem sys;
    sys.n = 3;
    sys.elements = {R{1, 0, 1e-3},
                    R{3, 0, 1e-3},
                    Diode{1, 2, 1e-14, 1.0, std::nullopt},
                    Diode{3, 2, 1e-14, 1.0, std::nullopt},
                    R{2, 0, 1e-6},
                    R{2, 0, 2e-3},  // the capacitor's companion conductance
                    Isrc{1, 0, 1e-3},
                    Isrc{3, 0, 0.0},
                    Isrc{2, 0, 0.0}};  // and its history current
    return sys;
}

// One step as a block takes it once its predictor is refused: the predictor's evaluation and
// solve at the extrapolated point, then the line search from there, either repeating that first
// evaluation and solve (plain) or taking them over (seeded).
void run_peak_detector_step(benchmark::State& state, bool seeded) {
    const auto sys = peak_detector();
    NewtonWorkspace ws(3);
    ws.tol = 1e-5;
    ws.use_limiting = true;
    std::vector<double> x(3, 0.0);
    (void)newton_line_search(sys, x, 1.0, 500, 30.0, ws);  // records the positions
    std::vector<double> jm(9, 0.0), f(3, 0.0);
    eval_mna(sys, x, no_history, 1.0, jm, f);
    ws.set_list_lu(*FixedLu::create(jm, 3), jm);
    const std::vector<double> start = x;
    const std::vector<double> predicted{x[0] + 0.03, x[1] + 0.02, x[2] - 0.01};
    std::uint64_t evaluations = 0;
    for (auto _ : state) {
        update_limit_history(sys, start, ws.limit_hist);
        std::copy(predicted.begin(), predicted.end(), x.begin());
        eval_mna_sparse(sys, x, 1.0, ws.jm, ws.f, ws.nz_positions);
        double phi0 = 0.0;
        for (double& v : ws.f) {
            phi0 += v * v;
            v = -v;
        }
        if (!ws.plan->solve(ws.jm, ws.f)) state.SkipWithError("planned solve failed");
        std::copy(ws.f.begin(), ws.f.end(), ws.dx.begin());
        const auto before = ws.work;
        benchmark::DoNotOptimize(seeded ? newton_line_search_seeded(sys, x, 1.0, 20, 30.0, ws, phi0)
                                        : newton_line_search(sys, x, 1.0, 20, 30.0, ws));
        evaluations += ws.work - before;
    }
    state.counters["work_per_step"] =
        benchmark::Counter(static_cast<double>(evaluations) / static_cast<double>(state.iterations()));
}

void BM_PeakDetectorStepPlain(benchmark::State& state) { run_peak_detector_step(state, false); }
void BM_PeakDetectorStepSeeded(benchmark::State& state) { run_peak_detector_step(state, true); }
BENCHMARK(BM_PeakDetectorStepPlain);
BENCHMARK(BM_PeakDetectorStepSeeded);

}  // namespace
