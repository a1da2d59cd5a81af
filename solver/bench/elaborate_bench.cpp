// Speed of elaboration on equalizer-like boards of growing size.
#include <benchmark/benchmark.h>

#include <string>

#include "solver/board/part_names.hpp"
#include "solver/circuit.hpp"
#include "solver/elaborate.hpp"

namespace {

using namespace solver::board;

// `bands` sections of resistor, capacitor, inductor, fader and dual op-amp, plus one op-amp module.
std::string band_board(int bands) {
    std::string comps, nets;
    // comp and net append S-expression text in the export form; net splits each "REF.PIN" at its
    // first dot.
    const auto comp = [&](const std::string& ref, std::string_view value, std::string_view part) {
        comps += "(comp (ref " + ref + ") (value \"" + std::string(value) + "\") (libsource (part \"" +
                 std::string(part) + "\")))";
    };
    const auto net = [&](const std::string& name, std::initializer_list<std::string> pins) {
        nets += "(net (name " + name + ")";
        for (const std::string& pin : pins) {
            const auto dot = pin.find('.');
            nets += " (node (ref " + pin.substr(0, dot) + ") (pin " + pin.substr(dot + 1) + "))";
        }
        nets += ")";
    };
    for (int i = 0; i < bands; ++i) {
        const std::string n = std::to_string(i);
        comp("R" + n, "4k7", kPartResistor);
        comp("C" + n, "2n2", kPartCapacitor);
        comp("L" + n, "1m5", kPartInductor);
        comp("RV" + n, "10k", kPartFader);
        comp("U" + n, "", kPartOpAmpDual);
        net("A" + n, {"R" + n + ".1", "RV" + n + ".2", "U" + n + ".3"});
        net("B" + n, {"R" + n + ".2", "C" + n + ".1", "U" + n + ".2", "U" + n + ".1"});
        net("C" + n, {"C" + n + ".2", "L" + n + ".1", "RV" + n + ".1"});
        // A GND net is appended for every band, so the text holds one GND entry per band.
        net("GND", {"L" + n + ".2", "RV" + n + ".3"});
    }
    comp("UM", "", kPartOpAmpModule);
    comp("CM", "100p", kPartCapacitor);
    net("M12", {"UM.12", "CM.1"});
    net("MO", {"UM.10", "UM.4", "UM.5"});
    return "(export (components " + comps + ") (nets " + nets + "))";
}

void BM_Elaborate(benchmark::State& state) {
    // The board is parsed and numbered once, outside the timed loop, so only elaborate is
    // measured.
    auto netlist = solver::parse_netlist(band_board(static_cast<int>(state.range(0))));
    const solver::Circuit circuit = solver::number_nodes(std::move(*netlist));
    solver::ModelParams params;
    params.two_stage_opamps = true;
    params.opamp_gain = 200000.0;
    // The second argument selects transient elaboration when it is non-zero.
    const bool transient = state.range(1) != 0;
    for (auto _ : state) {
        auto e = solver::elaborate(circuit, params, transient);
        benchmark::DoNotOptimize(e);
    }
    // Items count the band parts only: five per band, so 29 bands count 145 per iteration; the
    // module and its capacitor are left out.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 5);
}
// 29 bands in both modes, and 290 bands in transient mode to show how the cost scales.
BENCHMARK(BM_Elaborate)->Args({29, 1})->Args({29, 0})->Args({290, 1});

// `modules` op-amp modules whose pin 3 sits on one shared net with a resistor of its own each, so
// that every module's section absorbs every one of those resistors: the size at which deciding
// membership by scanning the sections' lists grew with the cube of the board.
std::string shared_net_board(int modules) {
    // shared gathers every module's pin 3 and resistor pin 1 on net S, and ground gathers the
    // capacitor and resistor returns; both nets are closed only in the final string.
    std::string comps, nets, shared = "(net (name S)";
    const auto comp = [&](const std::string& ref, std::string_view value, std::string_view part) {
        comps += "(comp (ref " + ref + ") (value \"" + std::string(value) + "\") (libsource (part \"" +
                 std::string(part) + "\")))";
    };
    const auto node = [](const std::string& ref, const char* pin) {
        return " (node (ref " + ref + ") (pin " + pin + "))";
    };
    std::string ground = "(net (name GND)";
    for (int i = 0; i < modules; ++i) {
        const std::string n = std::to_string(i);
        comp("U" + n, "", kPartOpAmpModule);
        comp("C" + n, "100p", kPartCapacitor);
        comp("R" + n, "10k", kPartResistor);
        nets += "(net (name M" + n + ")" + node("U" + n, "12") + node("C" + n, "1") + ")";
        nets += "(net (name O" + n + ")" + node("U" + n, "10") + node("U" + n, "4") + node("U" + n, "5") + ")";
        shared += node("U" + n, "3") + node("R" + n, "1");
        ground += node("C" + n, "2") + node("R" + n, "2");
    }
    // ")" closes S, and the three ")" after ground close GND, the nets list and the export.
    return "(export (components " + comps + ") (nets " + nets + shared + ")" + ground + ")))";
}

void BM_ElaborateModulesOnASharedNet(benchmark::State& state) {
    auto netlist = solver::parse_netlist(shared_net_board(static_cast<int>(state.range(0))));
    // A parse failure is reported as a skipped run instead of being dereferenced.
    if (!netlist) {
        state.SkipWithError(netlist.error().c_str());
        return;
    }
    const solver::Circuit circuit = solver::number_nodes(std::move(*netlist));
    solver::ModelParams params;
    params.two_stage_opamps = true;
    std::size_t elements = 0;
    // Each size runs one iteration, set below, because the largest boards are slow; elements
    // records the size of the last result as a counter.
    for (auto _ : state) {
        auto e = solver::elaborate(circuit, params, true);
        if (!e) {
            state.SkipWithError(e.error().c_str());
            return;
        }
        elements = e->elements.size();
        benchmark::DoNotOptimize(e);
    }
    state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_ElaborateModulesOnASharedNet)->Arg(100)->Arg(250)->Arg(500)->Arg(1000)->Arg(1500)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
