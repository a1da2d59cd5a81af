// Time of one block step at 48 kHz on small blocks: a linear RC, a diode clipper, a clipping op-amp stage.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <vector>

#include "solver/rt_blocks/block.hpp"

namespace {

using namespace solver;

constexpr double kDt = 1.0 / 48000.0;

Block make(std::uint64_t n, std::vector<Element> elements, std::vector<CapacitorEntry> caps,
           std::vector<BlockPort> ports, bool sw_topology) {
    auto b = Block::build(n, std::move(elements), std::move(caps), std::move(ports), std::vector<double>(n, 0.0), kDt,
                          0.5, sw_topology, false);
    if (!b) std::abort();
    b->set_lu_cache_capacity(128);
    b->fast_iterations = 32;
    return std::move(*b);
}

OpAmp2 clipping_opamp() {
    OpAmp2 op;
    op.m = 1;
    op.x = 2;
    op.o = 3;
    op.gm = 1.0;
    op.ilim = 1e-3;
    op.vmax = 10.0;
    op.gout = 1.0;
    op.vdb = 0.01;
    return op;
}

// Steps the block with a 1 kHz sine of the given amplitude on its one port.
void run(benchmark::State& state, Block b, double amplitude) {
    std::uint64_t k = 0;
    for (auto _ : state) {
        ++k;
        const double u = amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * kDt * static_cast<double>(k % 48));
        b.port_before[0] = b.port_now[0];
        b.port_now[0] = u;
        b.interpolate_sources(1.0);
        benchmark::DoNotOptimize(b.step(std::numeric_limits<std::uint64_t>::max()));
    }
    state.counters["quiet"] = static_cast<double>(b.quiet_steps) / static_cast<double>(k);
}

void BM_BlockStepLinearRc(benchmark::State& state) {
    run(state, make(1, {R{1, 0, 1e-3}}, {{1, 0, 1e-6}}, {{1, 1e-3}}, true), 1.0);
}
BENCHMARK(BM_BlockStepLinearRc);

void BM_BlockStepDiodeClipper(benchmark::State& state) {
    run(state,
        make(1, {R{1, 0, 1e-3}, Diode{1, 0, 1e-14, 1.0, {}}, Diode{0, 1, 1e-14, 1.0, {}}}, {{1, 0, 100e-9}},
             {{1, 1e-3}}, false),
        3.0);
}
BENCHMARK(BM_BlockStepDiodeClipper);

// Inverting gain of 10 driven to ±20 V against a ±10 V clamp: fast path with the factor cache.
void BM_BlockStepClippingOpAmp(benchmark::State& state) {
    run(state,
        make(3, {R{1, 0, 1e-3}, R{1, 3, 1e-4}, R{2, 0, 1e-4}, R{3, 0, 1e-3}, clipping_opamp()}, {{1, 3, 100e-12}},
             {{1, 1e-3}}, state.range(0) != 0),
        2.0);
}
BENCHMARK(BM_BlockStepClippingOpAmp)->Arg(1)->Arg(0)->ArgName("fast");

}  // namespace
