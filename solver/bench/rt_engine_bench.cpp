// Cost of one BlockEngine::step on the equalizer board's input and output stages at 96 kHz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <variant>
#include <vector>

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

// One Newton iteration (evaluate, factor, solve) of every block of a variant that is not linear,
// with the topology check off so that no block takes the fast path; with the conductance split the
// resistors' part of the Jacobian and residual comes from the prepared matrix.
void run_block_newton(benchmark::State& state, solver::board::EqBoardVariant variant, bool split) {
    auto parsed = solver::testing::board_circuit();
    if (!parsed) {
        state.SkipWithError(parsed.error().c_str());
        return;
    }
    const solver::Circuit circuit = std::move(*parsed);
    solver::ModelParams p = solver::testing::board_variant_params(variant, kRate);
    p.sw_topology = false;
    const auto descs = solver::board::block_descriptors(static_cast<std::uint8_t>(variant));
    auto engine = solver::BlockEngine::create(circuit, p, descs, 1.0 / kRate);
    if (!engine) {
        state.SkipWithError(engine.error().c_str());
        return;
    }
    engine->set_conductance_split(split);
    std::vector<solver::Block*> blocks;
    std::uint64_t resistors = 0;
    std::uint64_t elements = 0;
    for (solver::Block& b : engine->blocks) {
        if (b.all_linear) continue;
        blocks.push_back(&b);
        elements += b.mna.elements.size();
        for (const solver::Element& e : b.mna.elements) resistors += std::holds_alternative<solver::R>(e) ? 1 : 0;
    }
    for (auto _ : state) {
        for (solver::Block* b : blocks) benchmark::DoNotOptimize(b->newton(false));
    }
    std::uint64_t active = 0;
    for (const auto& s : engine->split_status()) active += s.active ? 1 : 0;
    state.counters["blocks"] = static_cast<double>(blocks.size());
    state.counters["split_active"] = static_cast<double>(active);
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["resistors"] = static_cast<double>(resistors);
}

void BM_BlockNewtonPlainInputStage(benchmark::State& state) {
    run_block_newton(state, solver::board::EqBoardVariant::InputStage, false);
}
void BM_BlockNewtonSplitInputStage(benchmark::State& state) {
    run_block_newton(state, solver::board::EqBoardVariant::InputStage, true);
}
void BM_BlockNewtonPlainOutputStage(benchmark::State& state) {
    run_block_newton(state, solver::board::EqBoardVariant::OutputStage, false);
}
void BM_BlockNewtonSplitOutputStage(benchmark::State& state) {
    run_block_newton(state, solver::board::EqBoardVariant::OutputStage, true);
}

BENCHMARK(BM_BlockNewtonPlainInputStage);
BENCHMARK(BM_BlockNewtonSplitInputStage);
BENCHMARK(BM_BlockNewtonPlainOutputStage);
BENCHMARK(BM_BlockNewtonSplitOutputStage);
BENCHMARK(BM_BlockEngineStepInputStage);
BENCHMARK(BM_BlockEngineStepOutputStage);
BENCHMARK(BM_BlockEngineLevelUpdateOutputStage)->Unit(benchmark::kMicrosecond);

}  // namespace
