// Speed of reading and numbering netlists.
#include <benchmark/benchmark.h>

#include <string>

#include "solver/circuit.hpp"

namespace {

std::string ladder_netlist(int sections) {
    std::string comps, nets;
    for (int i = 0; i < sections; ++i) {
        const std::string r = "R" + std::to_string(i);
        comps += "(comp (ref " + r + ") (value 10k) (libsource (part R)))";
        // Net i joins pin 1 of Ri to pin 2 of R(i+1), linking the sections into a ladder.
        nets += "(net (name N" + std::to_string(i) + ") (node (ref " + r + ") (pin 1)) (node (ref R" +
                std::to_string(i + 1) + ") (pin 2)))";
    }
    return "(export (components " + comps + ") (nets " + nets + "))";
}

void BM_ParseAndNumber(benchmark::State& state) {
    const std::string text = ladder_netlist(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Parsing and numbering are timed together.
        auto netlist = solver::parse_netlist(text);
        benchmark::DoNotOptimize(solver::number_nodes(std::move(*netlist)));
    }
    // Throughput is reported as bytes of netlist text per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseAndNumber)->Arg(100)->Arg(1000);

}  // namespace
