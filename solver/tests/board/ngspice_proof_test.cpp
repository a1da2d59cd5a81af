// An independent proof of the board design: each variant as a SPICE deck, measured by ngspice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iostream>

#include "solver/board/block_descriptors.hpp"
#include "solver/board/board_store.hpp"
#include "solver/board/m11.hpp"
#include "spice_deck.hpp"
#include "spice_traces.hpp"

namespace solver::board {
namespace {

using test_tools::AcSource;
using test_tools::SpiceCase;
using test_tools::SpiceDeck;
using test_tools::extremum;
using test_tools::largest_deviation;
using test_tools::Trace;

// Gain of the output stage in dB at level positions 1.0, 0.95, …, 0.0 (the plug-in's level law).
constexpr double kLevelCurveDb[21] = {13.89, 11.68, 9.78,  8.09,  6.55,  5.11,  3.76,   2.46,   1.20,   -0.03, -1.26,
                                      -2.48, -3.71, -4.97, -6.26, -7.61, -9.05, -10.58, -12.27, -14.16, -16.35};

// The board netlist is parsed once, on first use; the static local's initialisation runs once even
// when threads race. A parse failure aborts because no deck can be built without it.
const Netlist& board_netlist() {
    static const Netlist netlist = [] {
        auto parsed = parse_netlist(board_netlist_text());
        if (!parsed) std::abort();
        return std::move(*parsed);
    }();
    return netlist;
}

// The deck combines the netlist, the record and the block descriptors for the variant's number. A
// build error is recorded as a failure and then the program aborts, since every caller
// dereferences the deck.
SpiceDeck deck_of(const ModelParams& p, EqBoardVariant v, AcSource in1, AcSource in2) {
    auto deck = SpiceDeck::build(board_netlist(), p, block_descriptors(static_cast<std::uint8_t>(v)), in1, in2);
    if (!deck) {
        ADD_FAILURE() << deck.error();
        std::abort();
    }
    return std::move(*deck);
}

TEST(NgspiceProof, EqualizerNetwork) {
    const ModelParams base = build_m11_variant(EqBoardVariant::EqNetwork);
    const SpiceDeck deck = deck_of(base, EqBoardVariant::EqNetwork, {1.0, 0.0, ""}, {0.0, 0.0, ""});
    // The network gain is the dB at sw minus the dB at en, so the level of the source at en drops
    // out.
    const std::string gain = "vdb(" + deck.node(sw_node_name()) + ") - vdb(" + deck.node(en_node_name()) + ")";
    // An empty node name means the deck has no such node, and the gain expression above would then
    // have nothing to measure.
    ASSERT_FALSE(deck.node(sw_node_name()).empty());

    // The cases are ordered as follows: index 0 has the faders at mid, 1 has EQ off, and for band
    // b the boost (x = 1) is at 2 + 2b and the cut (x = 0) at 3 + 2b. The loop that reads the
    // traces relies on this order.
    std::vector<SpiceCase> cases;
    // An empty change list runs the record exactly as built.
    cases.push_back({{}, "ac dec 100 20 20000", gain});  // every fader at mid
    ModelParams off = base.clone();
    set_eq_switch(off, false);
    cases.push_back({*deck.changes_for(off), "ac dec 100 20 20000", gain});
    for (unsigned band = 0; band < kBandCount; ++band) {
        for (double x : {1.0, 0.0}) {
            ModelParams p = base.clone();
            set_band_pot(p, band, x);
            const double f = kBandFreqs[band];
            // Each band is swept over f/1.5 to f·1.5 at 400 points per decade. A 1 kHz band, for
            // example, spans 666.67 Hz to 1500 Hz.
            cases.push_back({*deck.changes_for(p), "ac dec 400 " + std::to_string(f / 1.5) + " " + std::to_string(f * 1.5),
                             gain});
        }
    }
    const auto traces = deck.run(cases);
    ASSERT_TRUE(traces) << traces.error();

    const double flat = largest_deviation((*traces)[0], 20.0, 20000.0);
    const double bypass = largest_deviation((*traces)[1], 20.0, 20000.0);
    std::printf("equalizer network, 20 Hz - 20 kHz: faders at mid within %.4f dB, EQ off within %.4f dB\n", flat,
                bypass);
    // Faders at mid must stay within 0.05 dB of flat across 20 Hz to 20 kHz, and the bypassed
    // network within 0.01 dB.
    EXPECT_LE(flat, 0.05);
    EXPECT_LE(bypass, 0.01);
    std::printf("%9s | %10s %8s %9s | %10s %8s %9s\n", "band (Hz)", "boost (Hz)", "off (%)", "gain (dB)",
                "cut (Hz)", "off (%)", "gain (dB)");
    for (unsigned band = 0; band < kBandCount; ++band) {
        const double f = kBandFreqs[band];
        // Boost traces are searched with +1 and cut traces with −1, at the indices laid down when
        // the cases were built.
        const auto [fb, gb] = extremum((*traces)[2 + 2 * band], +1.0);
        const auto [fc, gc] = extremum((*traces)[3 + 2 * band], -1.0);
        std::printf("%9.1f | %10.1f %+8.2f %+9.3f | %10.1f %+8.2f %+9.3f\n", f, fb, 100 * (fb / f - 1), gb, fc,
                    100 * (fc / f - 1), gc);
        // The extreme must fall within 3 % of the band frequency and reach ±12 dB to within 0.5
        // dB. For a 1 kHz band, a peak at 1020 Hz passes and one at 1040 Hz fails.
        EXPECT_NEAR(fb / f, 1.0, 0.03) << "band " << f << " Hz boosted";
        EXPECT_NEAR(gb, 12.0, 0.5) << "band " << f << " Hz boosted";
        EXPECT_NEAR(fc / f, 1.0, 0.03) << "band " << f << " Hz cut";
        EXPECT_NEAR(gc, -12.0, 0.5) << "band " << f << " Hz cut";
    }
}

TEST(NgspiceProof, OutputStageFollowsTheLevelCurve) {
    const ModelParams base = build_m11_variant(EqBoardVariant::OutputStage);
    const SpiceDeck deck = deck_of(base, EqBoardVariant::OutputStage, {1.0, 0.0, ""}, {0.0, 0.0, ""});
    // The gain runs from sw to the balanced output: the dB of the differential output voltage
    // minus the dB at sw.
    const std::string gain = "db(v(" + deck.node(out_plus_node_name()) + ") - v(" + deck.node(out_minus_node_name()) +
                             ")) - vdb(" + deck.node(sw_node_name()) + ")";
    std::vector<SpiceCase> cases;
    // Pot step i is level 1 − 0.05i, and kLevelCurveDb is indexed the same way. So i = 0 (pot 0)
    // expects +13.89 dB and i = 20 (pot 1) expects −16.35 dB.
    for (int i = 0; i <= 20; ++i) {
        ModelParams p = base.clone();
        set_level_pot(p, 0.05 * i);  // the level control runs opposite to the pot: level 1 - 0.05 i
        cases.push_back({*deck.changes_for(p), "ac lin 1 1000 1000", gain});
    }
    // This 22nd case, with no changes, is the one traces->back() reads below.
    cases.push_back({{}, "ac lin 1 1000 1000", gain});  // the record's own default level
    const auto traces = deck.run(cases);
    ASSERT_TRUE(traces) << traces.error();
    // Each trace holds a single 1 kHz point; .second is its gain in dB.
    const double at_default = traces->back().at(0).second;
    std::printf("output stage at the default level: %+.3f dB\n", at_default);
    EXPECT_NEAR(at_default, 0.0, 0.1) << "the chain must be unity at the default level with a flat equalizer";
    std::printf("%6s %10s %10s %8s\n", "level", "curve (dB)", "gain (dB)", "diff");
    for (int i = 0; i <= 20; ++i) {
        const double g = (*traces)[i].at(0).second;
        std::printf("%6.2f %+10.2f %+10.3f %+8.3f\n", 1.0 - 0.05 * i, kLevelCurveDb[i], g, g - kLevelCurveDb[i]);
        EXPECT_NEAR(g, kLevelCurveDb[i], 0.2) << "level " << 1.0 - 0.05 * i;
    }
}

TEST(NgspiceProof, InputStageIsUnityFromTheBalancedInput) {
    const ModelParams base = build_m11_variant(EqBoardVariant::InputStage);
    // The plug-in drives the two inputs with +v/2 and -v/2.
    const SpiceDeck deck = deck_of(base, EqBoardVariant::InputStage, {0.5, 0.0, ""}, {0.5, 180.0, ""});
    const std::vector<SpiceCase> cases{{{}, "ac lin 1 1000 1000", "vdb(" + deck.node(en_node_name()) + ")"}};
    const auto traces = deck.run(cases);
    ASSERT_TRUE(traces) << traces.error();
    const double g = (*traces)[0].at(0).second;
    std::printf("input stage, balanced input to en at 1 kHz: %+.4f dB\n", g);
    EXPECT_NEAR(g, 0.0, 0.05);
}

}  // namespace
}  // namespace solver::board

namespace solver::board {
namespace {

// The clip detector: a sine at the equalizer output, the level pot moved so that the level
// amplifier's output (the output stage's largest swing) sweeps towards its 13 V limit.
TEST(NgspiceProof, ClipDetectorRisesWithinAboutOneDecibelOfClipping) {
    constexpr std::string_view kLevelAmpOutput = "LV_O";  // the node that clips first
    constexpr double kSwing = 13.0;                       // op-amp output limit on ±15 V rails
    const ModelParams base = build_m11_variant(EqBoardVariant::OutputStage);
    const SpiceDeck deck = deck_of(base, EqBoardVariant::OutputStage, {0.0, 0.0, "sin(0 2.4 1000)"}, {0.0, 0.0, ""});
    ASSERT_FALSE(deck.node(kLevelAmpOutput).empty());
    std::vector<SpiceCase> cases;
    std::vector<double> positions;
    // The loop bound of 0.2001 keeps the 0.2 step, which repeated addition of 0.01 may put
    // slightly above 0.2. That makes 21 positions.
    for (double x = 0.0; x <= 0.2001; x += 0.01) {
        ModelParams p = base.clone();
        set_level_pot(p, x);
        const auto changes = *deck.changes_for(p);
        // The transient runs for 12 ms in 4 µs steps and keeps data only from 4 ms on: eight
        // cycles of the 1 kHz sine after four cycles to settle.
        const std::string tran = "tran 4e-6 12e-3 4e-3";
        // Each position adds two traces, pk at index 2i and the level amplifier output at 2i + 1.
        cases.push_back({changes, tran, "v(" + deck.node(pk_node_name()) + ")"});
        cases.push_back({changes, tran, "v(" + deck.node(kLevelAmpOutput) + ")"});
        positions.push_back(x);
    }
    const auto traces = deck.run(cases);
    ASSERT_TRUE(traces) << traces.error();
    const auto peak = [](const Trace& t) {
        double m = 0.0;
        for (const auto& [time, v] : t) m = std::max(m, std::abs(v));
        return m;
    };
    // The swing margin (dB below the limit) at which pk crosses the threshold, interpolated.
    std::vector<std::pair<double, double>> rows;  // (margin, pk), margin falling
    std::printf("%9s %14s %10s\n", "pot", "margin (dB)", "pk (V)");
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const double pk = peak((*traces)[2 * i]);
        // The margin is in dB below the 13 V limit. For example, a 11.6 V peak gives
        // 20·log10(13/11.6) ≈ 0.99 dB.
        const double margin = 20.0 * std::log10(kSwing / peak((*traces)[2 * i + 1]));
        std::printf("%9.2f %14.2f %10.3f\n", positions[i], margin, pk);
        rows.emplace_back(margin, pk);
        // Above 2 dB of margin the light must be off, and from 0 to 0.5 dB it must be on. Between
        // 0.5 and 2 dB either state passes.
        if (margin > 2.0) {
            EXPECT_LT(pk, 2.11) << "the clip light must stay off 2 dB below clipping";
        }
        if (margin >= 0.0 && margin < 0.5) {
            EXPECT_GT(pk, 2.11) << "the clip light must be on 0.5 dB below clipping";
        }
    }
    double crossing = -1.0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto [m0, p0] = rows[i - 1];
        const auto [m1, p1] = rows[i];
        // Where pk drops from above 2.11 V to at or below it, the margin is interpolated linearly.
        // (0.8 dB, 2.30 V) and (1.4 dB, 1.90 V) give 0.8 + 0.475 × 0.6 = 1.085 dB. The last such
        // step wins; with none, crossing stays at −1 and the final check fails.
        if (p0 > 2.11 && p1 <= 2.11) crossing = m0 + (2.11 - p0) / (p1 - p0) * (m1 - m0);
    }
    std::printf("clip detector: pk exceeds 2.11 V from %.2f dB below the output swing\n", crossing);
    EXPECT_NEAR(crossing, 1.0, 0.5);
}

}  // namespace
}  // namespace solver::board
