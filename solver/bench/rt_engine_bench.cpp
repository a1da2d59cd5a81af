// Cost of one BlockEngine::step on the equalizer board's input and output stages at 96 kHz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "solver/board/block_descriptors.hpp"
#include "solver/board/board_store.hpp"
#include "solver/board/m11.hpp"
#include "../tests/support/board_fixture.hpp"
#include "solver/rt_blocks/block_engine.hpp"

namespace {

constexpr double kRate = 96000.0;

// The variant's engine as the plug-in sets it up; the input stage takes a balanced 1 kHz
// sine of 1 V, the output stage the same sine on its single input.
void run_board_engine(benchmark::State& state, solver::board::EqBoardVariant variant) {
    auto parsed = solver::testing::board_circuit();
    if (!parsed) {
        state.SkipWithError(parsed.error().c_str());
        return;
    }
    const solver::Circuit circuit = std::move(*parsed);
    const solver::ModelParams p = solver::testing::board_variant_params(variant, kRate);
    const auto descs = solver::board::block_descriptors(static_cast<std::uint8_t>(variant));
    const bool output = variant == solver::board::EqBoardVariant::OutputStage;
    auto engine = output ? solver::BlockEngine::new_decimated(circuit, p, descs, 1.0 / kRate, 4)
                         : solver::BlockEngine::create(circuit, p, descs, 1.0 / kRate);
    if (!engine) {
        state.SkipWithError(engine.error().c_str());
        return;
    }
    engine->set_lu_cache_capacity(128);
    for (solver::Block& b : engine->blocks) b.fast_iterations = 32;
    const double w = 2.0 * std::numbers::pi * 1000.0 / kRate;
    std::uint64_t k = 0;
    for (auto _ : state) {
        const double v = std::sin(w * static_cast<double>(k++));
        const bool ok = output ? engine->step(v, 0.0) : engine->step(0.5 * v, -0.5 * v);
        benchmark::DoNotOptimize(ok);
    }
    std::uint64_t nodes = 0;
    for (const solver::Block& b : engine->blocks) nodes += b.mna.n;
    state.counters["block_nodes"] = static_cast<double>(nodes);
    state.counters["finite"] = engine->is_finite() ? 1.0 : 0.0;
}

void BM_BlockEngineStepInputStage(benchmark::State& state) {
    run_board_engine(state, solver::board::EqBoardVariant::InputStage);
}
void BM_BlockEngineStepOutputStage(benchmark::State& state) {
    run_board_engine(state, solver::board::EqBoardVariant::OutputStage);
}

// A level change as the audio thread makes it: the pot moves and the output stage's blocks
// are refreshed in place (elaboration, partition, new element values).
void BM_BlockEngineLevelUpdateOutputStage(benchmark::State& state) {
    auto parsed = solver::parse_netlist(solver::board::board_netlist_text());
    if (!parsed) {
        state.SkipWithError(parsed.error().c_str());
        return;
    }
    const solver::Circuit circuit = solver::number_nodes(std::move(*parsed));
    solver::ModelParams p = solver::board::build_m11_variant(solver::board::EqBoardVariant::OutputStage);
    solver::board::prewarp_capacitors(p, kRate);
    const auto descs = solver::board::block_descriptors(2);
    auto engine = solver::BlockEngine::new_decimated(circuit, p, descs, 1.0 / kRate, 4);
    if (!engine) {
        state.SkipWithError(engine.error().c_str());
        return;
    }
    engine->set_lu_cache_capacity(128);
    bool up = false;
    for (auto _ : state) {
        solver::board::set_level_pot(p, up ? 0.45 : 0.44);
        up = !up;
        const auto ok = engine->update_in_place(circuit, p, descs);
        benchmark::DoNotOptimize(ok.has_value());
        engine->step(0.1, 0.0);
    }
}

BENCHMARK(BM_BlockEngineStepInputStage);
BENCHMARK(BM_BlockEngineStepOutputStage);
BENCHMARK(BM_BlockEngineLevelUpdateOutputStage)->Unit(benchmark::kMicrosecond);

}  // namespace
