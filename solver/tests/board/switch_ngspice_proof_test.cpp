// The switch board proved by ngspice, and its modal form (through the path block) against it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "other_boards.hpp"
#include "solver/board/path_block.hpp"
#include "solver/board/switch_board.hpp"
#include "solver/board/switch_store.hpp"
#include "solver/modal/modal_model.hpp"
#include "solver/rt_blocks/block_engine.hpp"
#include "spice_deck.hpp"
#include "spice_traces.hpp"

namespace solver::board {
namespace {

using test_tools::SpiceCase;
using test_tools::SpiceDeck;
using test_tools::switch_board_circuit;

// Gain of each position of a gain selector at its band's centre (the design table).
constexpr double kGainSteps[11] = {-12.0, -9.6, -7.2, -4.8, -2.4, 0.0, 2.4, 4.8, 7.2, 9.6, 12.0};

// All three gains sit at position 6 (0 dB in kGainSteps) and all frequencies at position 3. Flags
// a and c are 1 and the cut is at position 1, its highest corner. The other fields keep their
// defaults.
W85Settings flat_settings() {
    W85Settings s;
    s.flag_a = 1;
    s.flag_c = 1;
    s.freq_low = s.freq_mid = s.freq_high = 3;
    s.pos_a = s.pos_b = s.pos_c = 6;
    s.freq_cut = 1;
    return s;
}

// Band 0 is low and 1 is mid; any other value maps to high. A reference is returned so that
// callers can assign the position.
std::uint8_t& gain_of(W85Settings& s, int band) { return band == 0 ? s.pos_a : band == 1 ? s.pos_b : s.pos_c; }
std::uint8_t& freq_of(W85Settings& s, int band) {
    return band == 0 ? s.freq_low : band == 1 ? s.freq_mid : s.freq_high;
}
double hz_of(const W85Settings& s, int band) {
    return band == 0 ? s.freq_low_hz() : band == 1 ? s.freq_mid_hz() : s.freq_high_hz();
}

struct Fixture {
    ModelParams base = build_switch_board();
    // The deck is built once from the base record. A failed build aborts, because gtest ASSERTs
    // cannot be used in an initializer that returns a value. base must stay declared before deck,
    // and deck before gain, since each initializer reads the earlier member.
    SpiceDeck deck = [this] {
        auto d = SpiceDeck::build(switch_board_circuit().netlist, base, {}, {1.0, 0.0, ""}, {0.0, 0.0, ""});
        if (!d) std::abort();
        return std::move(*d);
    }();
    // Gain is ngspice's vdb of the output node, using the deck's name for that net.
    std::string gain = "vdb(" + deck.node(switch_output_net()) + ")";

    // Each case starts from a clone of the default record. fs is the rate passed on for
    // prewarping; nullopt gives none.
    ModelParams record(const W85Settings& s, std::optional<double> fs = std::nullopt) const {
        ModelParams p = base.clone();
        apply_switch_settings(p, s, fs);
        return p;
    }
    SpiceCase sweep(const W85Settings& s, const std::string& analysis) const {
        // The changes for the record are dereferenced without a check, so a failed change set is
        // not reported here.
        return {*deck.changes_for(record(s)), analysis, gain};
    }
};

std::string around(double f, double span) {
    // A decade sweep of 400 points per decade spanning f / span to f · span. For example, f = 1000
    // with span 1.8 sweeps 555.6 to 1800 Hz.
    return "ac dec 400 " + std::to_string(f / span) + " " + std::to_string(f * span);
}

// Every case goes into one vector and runs in a single deck.run. Trace indices: 0 is flat, 1 is
// bypass, then the peaks (each index recorded), steps_at for the gain steps, and cut_at for the
// cuts.
TEST(SwitchNgspiceProof, FlatPeaksStepsAndCut) {
    const Fixture fx;
    std::vector<SpiceCase> cases;
    W85Settings flat = flat_settings();
    cases.push_back(fx.sweep(flat, "ac dec 100 20 20000"));
    W85Settings bypass = flat;
    bypass.flag_c = 0;
    cases.push_back(fx.sweep(bypass, "ac dec 100 20 20000"));
    struct Peak {
        int band;
        double f;
        std::size_t index;
    };
    std::vector<Peak> peaks;
    // Each band sweeps positions up to 5, 6 and 5, the selectors' tops.
    const int positions[3] = {5, 6, 5};
    for (int band = 0; band < 3; ++band) {
        for (int i = 1; i <= positions[band]; ++i) {
            W85Settings s = flat;
            freq_of(s, band) = static_cast<std::uint8_t>(i);
            // Gain position 11 (+12 dB) gives a maximum for extremum() to locate.
            gain_of(s, band) = 11;
            peaks.push_back({band, hz_of(s, band), cases.size()});
            cases.push_back(fx.sweep(s, around(hz_of(s, band), 1.8)));
        }
    }
    // There are 33 single-point cases at each band's centre, stored band-major, so band b at gain
    // g + 1 is trace steps_at + 11·b + g.
    const std::size_t steps_at = cases.size();
    for (int band = 0; band < 3; ++band) {
        for (int g = 1; g <= 11; ++g) {
            W85Settings s = flat;
            gain_of(s, band) = static_cast<std::uint8_t>(g);
            const std::string f = std::to_string(hz_of(s, band));
            cases.push_back(fx.sweep(s, "ac lin 1 " + f + " " + f));
        }
    }
    const std::size_t cut_at = cases.size();
    // Cut positions 2 to 5 are swept from a third to three times the corner. Position 1 is not
    // swept.
    for (int i = 2; i <= 5; ++i) {
        W85Settings s = flat;
        s.freq_cut = static_cast<std::uint8_t>(i);
        cases.push_back(fx.sweep(s, around(s.freq_cut_hz(), 3.0)));
    }
    const auto traces = fx.deck.run(cases);
    ASSERT_TRUE(traces) << traces.error();

    // This is the largest |dB| between 20 Hz and 20 kHz. A flat board must stay within 0.1 dB,
    // both with flag c at 1 and with it at 0.
    const double worst_flat = test_tools::largest_deviation((*traces)[0], 20.0, 20000.0);
    const double worst_bypass = test_tools::largest_deviation((*traces)[1], 20.0, 20000.0);
    std::printf("switch board, 20 Hz - 20 kHz: gains at position 6 within %.4f dB, bypassed within %.4f dB\n",
                worst_flat, worst_bypass);
    EXPECT_LE(worst_flat, 0.1);
    EXPECT_LE(worst_bypass, 0.1);

    std::printf("%5s %9s %10s %8s %9s\n", "band", "pos (Hz)", "peak (Hz)", "off (%)", "gain (dB)");
    for (const Peak& pk : peaks) {
        // extremum() with +1 takes the largest sample and refines it with a parabola in log
        // frequency. The peak must fall within 3 % of the position's frequency.
        const auto [f, g] = test_tools::extremum((*traces)[pk.index], +1.0);
        std::printf("%5d %9.0f %10.1f %+8.2f %+9.3f\n", pk.band, pk.f, f, 100 * (f / pk.f - 1), g);
        EXPECT_NEAR(f / pk.f, 1.0, 0.03) << "band " << pk.band << " at " << pk.f << " Hz";
    }
    double worst_step = 0.0;
    for (int band = 0; band < 3; ++band) {
        for (int g = 0; g < 11; ++g) {
            // Each step trace holds a single point, read with at(0).
            const double got = (*traces)[steps_at + 11 * band + g].at(0).second;
            worst_step = std::max(worst_step, std::abs(got - kGainSteps[g]));
            EXPECT_NEAR(got, kGainSteps[g], 0.3) << "band " << band << " gain position " << g + 1;
        }
    }
    std::printf("switch board gain steps: within %.3f dB of the design table\n", worst_step);
    for (int i = 2; i <= 5; ++i) {
        W85Settings s = flat;
        s.freq_cut = static_cast<std::uint8_t>(i);
        const auto& t = (*traces)[cut_at + i - 2];
        double f3 = 0.0;
        // around(f, 3) starts at f / 3, so the first sample is the gain at a third of the corner.
        const double ref = t.front().second;  // a third of the corner
        for (std::size_t k = 1; k < t.size(); ++k) {
            // This finds the first fall through −3.0103 dB (20·log10(1/√2)). s0 is the linear
            // fraction of the way between the two samples in dB, and f3 is placed that far between
            // them in log frequency. If there is no crossing, f3 stays 0 and the 5 % check fails.
            if (t[k].second < -3.0103 && t[k - 1].second >= -3.0103) {
                const double s0 = (-3.0103 - t[k - 1].second) / (t[k].second - t[k - 1].second);
                f3 = t[k - 1].first * std::pow(t[k].first / t[k - 1].first, s0);
                break;
            }
        }
        std::printf("high cut position %d: -3 dB at %.0f Hz for %.0f Hz (%+.2f %%), %+.3f dB at a third of it\n", i,
                    f3, s.freq_cut_hz(), 100 * (f3 / s.freq_cut_hz() - 1), ref);
        EXPECT_NEAR(f3 / s.freq_cut_hz(), 1.0, 0.05) << "cut position " << i;
    }
}

// Modal form of the whole board as one path block, prewarped for the rate, against
// ngspice: at the trapezoidal rule's image of each frequency with the same prewarped
// deck, and at the frequency itself with the nominal deck where it is low enough.
TEST(SwitchNgspiceProof, ModalPathBlockMatchesNgspice) {
    const Fixture fx;
    const Circuit& circuit = switch_board_circuit();
    // at() throws if the output net is no node of the circuit.
    const Node out = circuit.nodes.at(std::string(switch_output_net()));
    constexpr double kRates[] = {48000.0, 96000.0};
    struct Row {
        double rate, f;
        ModelParams record;
        std::size_t nominal_case, mapped_case;
    };
    std::vector<SpiceCase> cases;
    std::vector<Row> rows;
    // A single-point AC analysis at exactly f.
    const auto at = [](double f) { return "ac lin 1 " + std::to_string(f) + " " + std::to_string(f); };
    for (int band = 0; band < 3; ++band) {
        // Gain positions 11 and 1 (+12 and −12 dB) at frequency position 2: 125, 1000 and 4000 Hz
        // for low, mid and high.
        for (int g : {11, 1}) {
            W85Settings s = flat_settings();
            freq_of(s, band) = 2;
            gain_of(s, band) = static_cast<std::uint8_t>(g);
            const double f = hz_of(s, band);
            cases.push_back(fx.sweep(s, at(f)));
            // The nominal deck case is shared by the rows of both rates.
            const std::size_t nominal = cases.size() - 1;
            for (double rate : kRates) {
                // Rates where π·f / rate reaches kSwitchPrewarpLimit get no row.
                if (std::numbers::pi * f / rate >= kSwitchPrewarpLimit) continue;
                ModelParams p = fx.record(s, rate);
                cases.push_back({*fx.deck.changes_for(p),
                                 at(rate / std::numbers::pi * std::tan(std::numbers::pi * f / rate)), fx.gain});
                rows.push_back({rate, f, std::move(p), nominal, cases.size() - 1});
            }
        }
    }
    const auto traces = fx.deck.run(cases);
    ASSERT_TRUE(traces) << traces.error();
    for (double rate : kRates) {
        double worst_mapped = 0.0, worst_nominal = 0.0;
        for (const Row& row : rows) {
            if (row.rate != rate) continue;
            const auto blocks = build_path_block(circuit, row.record);
            ASSERT_TRUE(blocks) << blocks.error();
            // Each row builds its own path block and engine from its prewarped record, with a step
            // of 1 / rate.
            auto engine = BlockEngine::create(circuit, row.record, *blocks, 1.0 / rate);
            ASSERT_TRUE(engine) << engine.error();
            const auto lin = engine->linearize(out);
            ASSERT_TRUE(lin) << "the switch board must be linear";
            const auto modal = ModalModel::from_linear(*lin, 0.0);
            ASSERT_TRUE(modal) << modal.error();
            // The modal model is evaluated on the unit circle at f / rate, the same point the
            // mapped deck frequency stands for.
            const double solver_db = test_tools::modal_response_db(*modal, row.f / rate);
            const double mapped_db = (*traces)[row.mapped_case].at(0).second;
            worst_mapped = std::max(worst_mapped, std::abs(solver_db - mapped_db));
            EXPECT_NEAR(solver_db, mapped_db, 0.1) << row.f << " Hz at " << rate << " Hz, mapped";
            // The unwarped deck at f itself is compared only up to rate / 16: 3000 Hz at 48000 and
            // 6000 Hz at 96000. The 4000 Hz rows are therefore checked this way only at 96000.
            if (row.f <= rate / 16.0) {
                const double nominal_db = (*traces)[row.nominal_case].at(0).second;
                worst_nominal = std::max(worst_nominal, std::abs(solver_db - nominal_db));
                EXPECT_NEAR(solver_db, nominal_db, 0.1) << row.f << " Hz at " << rate << " Hz, nominal";
            }
        }
        std::printf("switch board, modal path block at %.0f Hz: within %.5f dB of the prewarped deck at the mapped "
                    "frequencies, within %.4f dB of the nominal deck up to %.0f Hz\n",
                    rate, worst_mapped, worst_nominal, rate / 16.0);
    }
}

}  // namespace
}  // namespace solver::board
