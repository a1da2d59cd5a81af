// The inductor board's assemblies C and D: the solver's modal form of the whole board
// (one path block) against ngspice's AC analysis of the same record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "other_boards.hpp"
#include "solver/board/assembly_cd.hpp"
#include "solver/board/inductor_store.hpp"
#include "solver/board/path_block.hpp"
#include "solver/modal/modal_model.hpp"
#include "solver/rt_blocks/block_engine.hpp"
#include "spice_deck.hpp"
#include "spice_traces.hpp"

namespace solver::board {
namespace {

using test_tools::inductor_board_circuit;
using test_tools::SpiceCase;
using test_tools::SpiceDeck;

// For each assembly and both rates, the engine's modal gain from the input net to the output net
// must come within 0.1 dB of an ngspice AC run at the prewarped frequency.
TEST(InductorNgspiceProof, ModalAssembliesMatchNgspice) {
    const Circuit& circuit = inductor_board_circuit();
    // The modal response is read at f / rate, so every frequency here stays below half of the
    // lower rate (24 kHz).
    constexpr double kFreqs[] = {50.0, 100.0, 250.0, 400.0, 1000.0, 1600.0, 3000.0, 6400.0, 12000.0};
    for (const auto& [name, record] : {std::pair{"C", build_assembly_c()}, std::pair{"D", build_assembly_d()}}) {
        auto deck = SpiceDeck::build(circuit.netlist, record, {}, {1.0, 0.0, ""}, {0.0, 0.0, ""});
        ASSERT_TRUE(deck) << deck.error();
        // Output level minus input level in dB is the gain from the input node, not from the
        // deck's source, and it matches the modal difference taken below.
        const std::string gain = "vdb(" + deck->node(inductor_output_net()) + ") - vdb(" +
                                 deck->node(inductor_input_net()) + ")";
        const auto blocks = build_path_block(circuit, record);
        ASSERT_TRUE(blocks) << blocks.error();
        const Node out = circuit.nodes.at(std::string(inductor_output_net()));
        const Node in = circuit.nodes.at(std::string(inductor_input_net()));
        for (double rate : {48000.0, 96000.0}) {
            std::vector<SpiceCase> cases;
            for (double f : kFreqs) {
                // Bilinear prewarping: ngspice runs at the analog frequency that lands on f at
                // this rate, mapped = rate/π · tan(π f / rate). For 12 kHz at 48 kHz, tan(π/4) = 1
                // gives 48000/π ≈ 15279 Hz; at 96 kHz, tan(π/8) ≈ 0.4142 gives about 12658 Hz.
                const double mapped = rate / std::numbers::pi * std::tan(std::numbers::pi * f / rate);
                const std::string at = std::to_string(mapped);
                // Each case is a one-point linear sweep, so trace i belongs to kFreqs[i]; the
                // comparison loop indexes traces by that order.
                cases.push_back({{}, "ac lin 1 " + at + " " + at, gain});
            }
            const auto traces = deck->run(cases);
            ASSERT_TRUE(traces) << traces.error();
            // The modules' output current and swing limits make the engine's blocks nonlinear; the
            // small-signal system is the same with them lifted, and only then has a modal form.
            ModelParams lifted = record.clone();
            for (const auto& comp : circuit.netlist.components) {
                // Components are matched by exact part name, and their refs go only into the copy,
                // so `record` keeps its limits.
                if (comp.part == "OA_Module_10") lifted.unlimited_opamps.push_back(comp.ref);
            }
            // The time step is 1/rate, which is why the modal responses are taken at kFreqs[i] /
            // rate.
            auto engine = BlockEngine::create(circuit, lifted, *blocks, 1.0 / rate);
            ASSERT_TRUE(engine) << engine.error();
            // The board's gain from its input node: output and input node models, both from input 0.
            const auto lin_out = engine->linearize(out);
            const auto lin_in = engine->linearize(in);
            ASSERT_TRUE(lin_out && lin_in) << "the inductor board must be linear";
            const auto m_out = ModalModel::from_linear(*lin_out, 0.0);
            const auto m_in = ModalModel::from_linear(*lin_in, 0.0);
            ASSERT_TRUE(m_out && m_in);
            // `worst` only feeds the printed summary; the pass criterion is the per-frequency
            // EXPECT_NEAR.
            double worst = 0.0;
            for (std::size_t i = 0; i < std::size(kFreqs); ++i) {
                const double solver_db = test_tools::modal_response_db(*m_out, kFreqs[i] / rate) -
                                         test_tools::modal_response_db(*m_in, kFreqs[i] / rate);
                // The first point of trace i holds the dB value of the gain expression in
                // `.second`.
                const double spice_db = (*traces)[i].at(0).second;
                worst = std::max(worst, std::abs(solver_db - spice_db));
                EXPECT_NEAR(solver_db, spice_db, 0.1) << "assembly " << name << ", " << kFreqs[i] << " Hz at " << rate;
            }
            std::printf("inductor board, assembly %s at %.0f Hz: modal form within %.5f dB of ngspice\n", name, rate,
                        worst);
        }
    }
}

// The record as built (module limits in place), run in time: a small 1 kHz sine.
TEST(InductorNgspiceProof, TransientGainAtOneKilohertz) {
    const Circuit& circuit = inductor_board_circuit();
    const ModelParams record = build_assembly_c();
    auto deck = SpiceDeck::build(circuit.netlist, record, {}, {1.0, 0.0, ""}, {0.0, 0.0, ""});
    ASSERT_TRUE(deck) << deck.error();
    // 1 kHz is not prewarped here; at 96 kHz the mapped frequency would be only about 1000.36 Hz.
    const std::vector<SpiceCase> cases{{{}, "ac lin 1 1000 1000",
                                        "vdb(" + deck->node(inductor_output_net()) + ") - vdb(" +
                                            deck->node(inductor_input_net()) + ")"}};
    const auto traces = deck->run(cases);
    ASSERT_TRUE(traces) << traces.error();
    constexpr double kRate = 96000.0, kF = 1000.0;
    const auto blocks = build_path_block(circuit, record);
    ASSERT_TRUE(blocks);
    // The engine is built from the record as is, with the module limits in place.
    auto engine = BlockEngine::create(circuit, record, *blocks, 1.0 / kRate);
    ASSERT_TRUE(engine) << engine.error();
    const auto in = *engine->node_index(inductor_input_net());
    const auto out = *engine->node_index(inductor_output_net());
    double si = 0, ci = 0, so = 0, co = 0;
    // 48000 steps (0.5 s) let the start settle. 9600 steps are 0.1 s, exactly 100 periods of 1
    // kHz, so the sine and cosine sums cover whole cycles and cross terms cancel.
    const int settle = 48000, measure = 9600;
    for (int k = 0; k < settle + measure; ++k) {
        const double ph = 2.0 * std::numbers::pi * kF * k / kRate;
        // The first input gets a 0.1 V sine and the second input is held at 0.
        ASSERT_TRUE(engine->step(0.1 * std::sin(ph), 0.0)) << k;
        if (k >= settle) {
            // These are in-phase and quadrature correlations; each amplitude comes out scaled by
            // the same N/2, and that factor cancels in the ratio.
            si += engine->x[in] * std::sin(ph);
            ci += engine->x[in] * std::cos(ph);
            so += engine->x[out] * std::sin(ph);
            co += engine->x[out] * std::cos(ph);
        }
    }
    // The ratio of the output and input amplitudes in dB is node to node, like the AC expression.
    const double solver_db = 20.0 * std::log10(std::hypot(so, co) / std::hypot(si, ci));
    std::printf("inductor board, assembly C at 1 kHz in time: solver %.3f dB, ngspice %.3f dB\n", solver_db,
                (*traces)[0].at(0).second);
    EXPECT_NEAR(solver_db, (*traces)[0].at(0).second, 0.1);
}

}  // namespace
}  // namespace solver::board
