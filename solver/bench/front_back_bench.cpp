// Cost of the front/back model per sample at 96 kHz: stage build, with the lure active,
// whole-circuit build and decimated builds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "solver/board/assembly_ab.hpp"
#include "solver/board/front_back_store.hpp"
#include "solver/front_back/front_back_model.hpp"
#include "solver/modal_mimo/front_back_lure.hpp"

namespace {

using solver::front_back::FrontBackModel;
constexpr double kDt = 1.0 / 96000;

void run(benchmark::State& state, std::expected<FrontBackModel, std::string> made) {
    if (!made) {
        state.SkipWithError(made.error().c_str());
        return;
    }
    FrontBackModel& m = *made;
    const double w = 2.0 * std::numbers::pi * 1000.0 * kDt;
    int k = 0;
    for (int i = 0; i < 9600; ++i, ++k) m.step(0.3 * std::sin(w * k));  // settle, warm the caches
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.step(0.3 * std::sin(w * k)));
        ++k;
    }
}

std::expected<FrontBackModel, std::string> blocks() {
    return FrontBackModel::build_blocks(solver::board::fb_front_netlist(), solver::board::fb_back_netlist(),
                                        solver::board::build_assembly_b(), solver::board::build_assembly_a(), kDt);
}

void BM_FrontBackStageBuild(benchmark::State& state) { run(state, blocks()); }
BENCHMARK(BM_FrontBackStageBuild);

void BM_FrontBackLureActive(benchmark::State& state) {
    auto m = blocks();
    if (m) {
        auto lure = solver::front_back_probe(std::get<solver::DescribedBlockEngine>(m->back.engine).engine);
        if (!lure) {
            state.SkipWithError(lure.error().c_str());
            return;
        }
        m->install_lure(std::make_unique<solver::ModalLure>(std::move(*lure)));
    }
    run(state, std::move(m));
}
BENCHMARK(BM_FrontBackLureActive);

// Without op-amp offsets and dead bands: with the dead band the whole-circuit engine holds its
// state on the detector's diode loop at this level and every sample runs the whole retry ladder.
void BM_FrontBackWholeCircuit(benchmark::State& state) {
    solver::ModelParams front = solver::board::build_assembly_b();
    solver::ModelParams back = solver::board::build_assembly_a();
    for (solver::ModelParams* p : {&front, &back}) {
        p->opamp_offset = 0.0;
        p->crossover_depth = 0.0;
    }
    run(state, FrontBackModel::build_rt(solver::board::fb_front_netlist(), solver::board::fb_back_netlist(), front,
                                        back, kDt));
}
BENCHMARK(BM_FrontBackWholeCircuit);

void BM_FrontBackDecimated(benchmark::State& state) {
    run(state, FrontBackModel::build_decimated(solver::board::fb_front_netlist(), solver::board::fb_back_netlist(),
                                               solver::board::build_assembly_b(), solver::board::build_assembly_a(),
                                               kDt, static_cast<std::uint64_t>(state.range(0))));
}
BENCHMARK(BM_FrontBackDecimated)->Arg(1)->Arg(2)->Arg(4);

}  // namespace
