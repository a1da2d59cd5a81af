// The twin board proved by ngspice: each variant as a SPICE deck, and the solver's
// modal form of the twin network against the same deck.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

#include "solver/board/board_store.hpp"
#include "solver/board/m12.hpp"
#include "solver/board/twin_store.hpp"
#include "solver/circuit.hpp"
#include "solver/modal/modal_model.hpp"
#include "solver/rt_blocks/block_engine.hpp"
#include "spice_deck.hpp"
#include "spice_traces.hpp"

namespace solver::board {
namespace {

using test_tools::AcSource;
using test_tools::SpiceCase;
using test_tools::SpiceDeck;
using test_tools::Trace;

// Checks the twin board against ngspice: each variant is built into a SPICE deck by deck_of, and
// each test runs its cases in one deck.run call. Each case is a parameter change set, an analysis
// line and a measured expression, and the traces come back in the order the cases were pushed,
// which is what the later indexing relies on. twin_circuit parses and numbers the twin netlist
// once, in a function-local static, and aborts if parsing fails; both the decks and the block
// engine use it. The last test linearises the solver's block engine and compares its modal model's
// dB response with the prewarped and nominal decks at each band centre.
const Circuit& twin_circuit() {
    static const Circuit circuit = [] {
        auto parsed = parse_netlist(twin_netlist_text());
        if (!parsed) std::abort();
        return number_nodes(std::move(*parsed));
    }();
    return circuit;
}

// Builds the deck from the shared twin netlist with the block descriptors for variant v; the tests
// drive only in1, or both inputs with 180 in the second field for the balanced case.
SpiceDeck deck_of(const ModelParams& p, EqBoardVariant v, AcSource in1, AcSource in2) {
    auto deck = SpiceDeck::build(twin_circuit().netlist, p, block_descriptors_twin(static_cast<std::uint8_t>(v)), in1,
                                 in2);
    if (!deck) {
        // The return type cannot carry an error, so the message is recorded first and the run
        // stops, since no case can proceed without a deck.
        ADD_FAILURE() << deck.error();
        std::abort();
    }
    return std::move(*deck);
}

TEST(TwinNgspiceProof, EqualizerNetwork) {
    const ModelParams base = build_twin_variant(EqBoardVariant::EqNetwork);
    const SpiceDeck deck = deck_of(base, EqBoardVariant::EqNetwork, {1.0, 0.0, ""}, {0.0, 0.0, ""});
    const std::string out = deck.node(twin_output_input_net_name());
    ASSERT_FALSE(out.empty());
    // Output-stage input net in dB minus network input net in dB, which is the network's transfer
    // in dB regardless of the source level.
    const std::string gain = "vdb(" + out + ") - vdb(" + deck.node(twin_network_input_net_name()) + ")";
    std::vector<SpiceCase> cases;
    // Case 0 uses the base record unchanged, which the printout calls faders at mid, over 20 Hz to
    // 20 kHz at 100 points per decade.
    cases.push_back({{}, "ac dec 100 20 20000", gain});
    ModelParams off = base.clone();
    set_twin_eq_switch(off, false);
    // Case 1 is the same sweep with the EQ switch off; changes_for gives the deck edits that turn
    // the base record into off.
    cases.push_back({*deck.changes_for(off), "ac dec 100 20 20000", gain});
    // For each band this pushes case 2+2·band (pot at 1, boost) and then 3+2·band (pot at 0, cut),
    // swept from f/1.6 to f·1.6 at 400 points per decade; a 1000 Hz band sweeps 625 to 1600 Hz.
    for (unsigned band = 0; band < kTwinBandCount; ++band) {
        for (double x : {1.0, 0.0}) {
            ModelParams p = base.clone();
            set_twin_band_pot(p, band, x);
            const double f = kTwinBandFreqs[band];
            cases.push_back(
                {*deck.changes_for(p), "ac dec 400 " + std::to_string(f / 1.6) + " " + std::to_string(f * 1.6), gain});
        }
    }
    const auto traces = deck.run(cases);
    ASSERT_TRUE(traces) << traces.error();
    // Worst departure of the faders-at-mid trace over the audio band, allowed 0.05 dB; the bypass
    // trace is allowed 0.01 dB.
    const double flat = test_tools::largest_deviation((*traces)[0], 20.0, 20000.0);
    const double bypass = test_tools::largest_deviation((*traces)[1], 20.0, 20000.0);
    std::printf("twin network, 20 Hz - 20 kHz: faders at mid within %.4f dB, EQ off within %.4f dB\n", flat, bypass);
    EXPECT_LE(flat, 0.05);
    EXPECT_LE(bypass, 0.01);
    std::printf("%9s | %10s %8s %9s | %10s %8s %9s\n", "band (Hz)", "boost (Hz)", "off (%)", "gain (dB)", "cut (Hz)",
                "off (%)", "gain (dB)");
    for (unsigned band = 0; band < kTwinBandCount; ++band) {
        const double f = kTwinBandFreqs[band];
        // extremum with +1 takes the boost trace's peak and with -1 the cut trace's dip; a peak at
        // 1010 Hz for a 1000 Hz band prints +1.00 %.
        const auto [fb, gb] = test_tools::extremum((*traces)[2 + 2 * band], +1.0);
        const auto [fc, gc] = test_tools::extremum((*traces)[3 + 2 * band], -1.0);
        std::printf("%9.1f | %10.1f %+8.2f %+9.3f | %10.1f %+8.2f %+9.3f\n", f, fb, 100 * (fb / f - 1), gb, fc,
                    100 * (fc / f - 1), gc);
        // Each centre must land within 3 % of its nominal frequency, and each gain within 0.5 dB
        // of ±12 dB.
        EXPECT_NEAR(fb / f, 1.0, 0.03) << "band " << f << " Hz boosted";
        EXPECT_NEAR(gb, 12.0, 0.5) << "band " << f << " Hz boosted";
        EXPECT_NEAR(fc / f, 1.0, 0.03) << "band " << f << " Hz cut";
        EXPECT_NEAR(gc, -12.0, 0.5) << "band " << f << " Hz cut";
    }
}

TEST(TwinNgspiceProof, OutputStageIsUnityAtTheDefaultLevel) {
    const ModelParams base = build_twin_variant(EqBoardVariant::OutputStage);
    const SpiceDeck deck = deck_of(base, EqBoardVariant::OutputStage, {1.0, 0.0, ""}, {0.0, 0.0, ""});
    // Gain from the output stage's input net to the positive output, at one point at 1 kHz.
    const std::string gain = "vdb(" + deck.node(out_plus_node_name()) + ") - vdb(" +
                             deck.node(twin_output_input_net_name()) + ")";
    ModelParams loud = base.clone();
    // Second case: level pot at 0, which must lift the gain by more than 6 dB.
    set_twin_level_pot(loud, 0.0);
    const std::vector<SpiceCase> cases{{{}, "ac lin 1 1000 1000", gain},
                                       {*deck.changes_for(loud), "ac lin 1 1000 1000", gain}};
    const auto traces = deck.run(cases);
    ASSERT_TRUE(traces) << traces.error();
    // A single-point sweep gives one sample, so at(0).second is the dB value at 1 kHz.
    const double g = (*traces)[0].at(0).second;
    std::printf("twin output stage at the default level: %+.4f dB (level pot at 0: %+.2f dB)\n", g,
                (*traces)[1].at(0).second);
    EXPECT_NEAR(g, 0.0, 0.1);
    EXPECT_GT((*traces)[1].at(0).second, 6.0) << "the level pot's end raises the gain";
}

TEST(TwinNgspiceProof, InputStageIsUnityFromTheBalancedInput) {
    const ModelParams base = build_twin_variant(EqBoardVariant::InputStage);
    // Two halves of 0.5 with the second at 180 give a differential drive of 1, so the absolute vdb
    // at the network input should read 0 dB.
    const SpiceDeck deck = deck_of(base, EqBoardVariant::InputStage, {0.5, 0.0, ""}, {0.5, 180.0, ""});
    const std::vector<SpiceCase> cases{
        {{}, "ac lin 1 1000 1000", "vdb(" + deck.node(twin_network_input_net_name()) + ")"}};
    const auto traces = deck.run(cases);
    ASSERT_TRUE(traces) << traces.error();
    const double g = (*traces)[0].at(0).second;
    std::printf("twin input stage, balanced input at 1 kHz: %+.4f dB\n", g);
    EXPECT_NEAR(g, 0.0, 0.05);
}

// The solver's modal form of the network, prewarped for the model rate, against ngspice
// at each band centre below the prewarp limit, with that band boosted, cut and at mid:
//   - against the same prewarped deck at the frequency the trapezoidal rule maps the
//     centre to, (rate / π)·tan(π f / rate): the discretisation and the modal form, exactly;
//   - against the nominal deck at the centre itself, where the prewarping must hold the
//     response, for centres up to an eighth of the Nyquist band (above that the
//     octave bands' skirts, warped with other factors, move the centre's gain).
TEST(TwinNgspiceProof, ModalNetworkMatchesNgspiceAtTheBandCentres) {
    const ModelParams base = build_twin_variant(EqBoardVariant::EqNetwork);
    const SpiceDeck deck = deck_of(base, EqBoardVariant::EqNetwork, {1.0, 0.0, ""}, {0.0, 0.0, ""});
    const std::string gain =
        "vdb(" + deck.node(twin_output_input_net_name()) + ") - vdb(" + deck.node(twin_network_input_net_name()) + ")";
    // Single-point AC line at frequency f.
    const auto at = [](double f) { return "ac lin 1 " + std::to_string(f) + " " + std::to_string(f); };
    constexpr double kRates[] = {48000.0, 96000.0};
    // For each checked combination, the record handed to the solver and the indices of its nominal
    // and mapped ngspice cases.
    struct Row {
        unsigned band;
        double rate;
        ModelParams record;  // prewarped, dead band off
        std::size_t nominal_case;
        std::size_t mapped_case;
    };
    std::vector<SpiceCase> cases;
    std::vector<Row> rows;
    for (unsigned band = 0; band < kTwinBandCount; ++band) {
        const double f = kTwinBandFreqs[band];
        // Boost, cut and mid for every band.
        for (double x : {1.0, 0.0, 0.5}) {
            ModelParams p = base.clone();
            set_twin_band_pot(p, band, x);
            // The twin keeps the op-amps' crossover dead band; the modal form needs it off.
            p.crossover_depth = 0.0;
            // The nominal case is pushed once per band and position and shared by the rows for
            // both rates.
            cases.push_back({*deck.changes_for(p), at(f), gain});
            const std::size_t nominal = cases.size() - 1;
            for (double rate : kRates) {
                // Rates where π·f/rate reaches the prewarp limit get no row; a 10 kHz band at 48
                // kHz gives about 0.654.
                if (f * std::numbers::pi / rate >= kPrewarpLimit) continue;
                ModelParams q = p.clone();
                prewarp_twin_capacitors(q, rate);
                // Mapped frequency: 1000 Hz at 48 kHz gives 15278.9·tan(0.06545), about 1001.4 Hz.
                cases.push_back({*deck.changes_for(q), at(rate / std::numbers::pi * std::tan(std::numbers::pi * f / rate)),
                                 gain});
                rows.push_back({band, rate, std::move(q), nominal, cases.size() - 1});
            }
        }
    }
    const auto traces = deck.run(cases);
    ASSERT_TRUE(traces) << traces.error();

    // The same output net the deck measures, as a node index of the solver circuit.
    const Node out = twin_circuit().nodes.at(std::string(twin_output_input_net_name()));
    for (double rate : kRates) {
        double worst_mapped = 0.0, worst_nominal = 0.0;
        for (const Row& row : rows) {
            if (row.rate != rate) continue;
            const double f = kTwinBandFreqs[row.band];
            // Engine on the prewarped record with time step 1/rate, so its discretisation matches
            // the mapping used for the deck.
            auto engine = BlockEngine::create(twin_circuit(), row.record, block_descriptors_twin(1), 1.0 / rate);
            ASSERT_TRUE(engine) << engine.error();
            // Linearisation fails if the network is not linear, which is why the dead band is
            // zeroed above.
            const auto lin = engine->linearize(out);
            ASSERT_TRUE(lin) << "the twin network must be linear";
            const auto modal = ModalModel::from_linear(*lin, 0.0);
            ASSERT_TRUE(modal) << modal.error();
            // The modal response is read at the normalised frequency f/rate, for example
            // 1000/48000 ≈ 0.0208.
            const double solver_db = test_tools::modal_response_db(*modal, f / rate);
            const double mapped_db = (*traces)[row.mapped_case].at(0).second;
            worst_mapped = std::max(worst_mapped, std::abs(solver_db - mapped_db));
            EXPECT_NEAR(solver_db, mapped_db, 0.1) << "band " << f << " Hz at " << rate << " Hz, mapped";
            // The nominal check runs only up to rate/16, which is 3 kHz at 48 kHz and 6 kHz at 96
            // kHz, an eighth of each Nyquist band.
            if (f <= rate / 16.0) {
                const double nominal_db = (*traces)[row.nominal_case].at(0).second;
                worst_nominal = std::max(worst_nominal, std::abs(solver_db - nominal_db));
                EXPECT_NEAR(solver_db, nominal_db, 0.1) << "band " << f << " Hz at " << rate << " Hz, nominal";
            }
        }
        std::printf("twin network, modal form at %.0f Hz: within %.5f dB of the prewarped deck at the mapped "
                    "centres, within %.4f dB of the nominal deck at centres up to %.0f Hz\n",
                    rate, worst_mapped, worst_nominal, rate / 16.0);
    }
}

}  // namespace
}  // namespace solver::board
