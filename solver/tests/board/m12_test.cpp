// The twin board's records and control laws.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "solver/board/board_store.hpp"
#include "solver/board/m12.hpp"
#include "solver/board/m9.hpp"
#include "solver/board/twin_store.hpp"

namespace solver::board {
namespace {

// Looks a pot position up by name; `at` throws std::out_of_range for a pot the record lacks, which
// gtest reports as a failure of the running test.
double pot(const ModelParams& p, std::string_view name) { return p.pot_positions.at(std::string(name)); }

// Capacitors are numbered in band order. With the per-band counts 2,3,3,3,3,2,3,3,3,2, capacitors
// 0–1 belong to band 0, 2–4 to band 1, 14–15 to band 5 and 25–26 to band 9.
TEST(Twin, BandTable) {
    const double want[] = {31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    for (std::size_t i = 0; i < kTwinBandCount; ++i) EXPECT_EQ(kTwinBandFreqs[i], want[i]);
    const int caps_per_band[] = {2, 3, 3, 3, 3, 2, 3, 3, 3, 2};
    std::size_t k = 0;
    for (int band = 0; band < 10; ++band) {
        for (int j = 0; j < caps_per_band[band]; ++j, ++k) EXPECT_EQ(kTwinCapBand[k], band) << "capacitor " << k;
    }
    // After the loops k is the sum of the per-band counts, 27. If a band gains or loses a
    // capacitor, this check fails even when every listed index still matches.
    EXPECT_EQ(k, kTwinCapacitorCount);
    // Spot values by index: 0 is in band 0 (31.5 Hz), 17 in band 6 (2 kHz), 23 in band 8 (8 kHz)
    // and 26 is the last capacitor, in band 9 (16 kHz).
    EXPECT_EQ(kTwinCapNominal[0], 3.3e-07);
    EXPECT_EQ(kTwinCapNominal[17], 4.7e-10);
    EXPECT_EQ(kTwinCapNominal[23], 2.2e-10);
    EXPECT_EQ(kTwinCapNominal[26], 6.8e-10);
}

TEST(Twin, BaseRecord) {
    const ModelParams p = build_twin_base();
    EXPECT_EQ(p.opamp_gain, 200000.0);
    EXPECT_TRUE(p.two_stage_opamps);
    EXPECT_EQ(p.diode_rs, 0.66);
    EXPECT_EQ(p.seed, 0u);
    EXPECT_TRUE(p.sw_topology);
    // Unlike the equalizer board, the op-amp constants keep their defaults.
    EXPECT_EQ(p.opamp_gbw, 2.5e6);
    EXPECT_EQ(p.opamp_slew, 1.6e7);
    EXPECT_EQ(p.opamp_offset, 0.005);
    EXPECT_EQ(p.crossover_width, 0.005);
    EXPECT_EQ(p.crossover_depth, 0.5);
    EXPECT_EQ(p.input1_net, input_net_name());
    EXPECT_EQ(p.input2_net, second_input_net_name());
    ASSERT_EQ(p.supplies.size(), 2u);
    EXPECT_EQ(p.supplies[0], (std::pair<std::string, double>{std::string(positive_supply_net_name()), 15.0}));
    EXPECT_EQ(p.supplies[1], (std::pair<std::string, double>{std::string(negative_supply_net_name()), -15.0}));
    EXPECT_TRUE(p.dc_shorted_caps.empty());
    // Ten band pots plus the single level pot make eleven, so any extra pot in the record fails
    // here.
    EXPECT_EQ(p.pot_positions.size(), kTwinBandCount + 1) << "band pots and the level pot, no trims";
    for (std::string_view band : twin_band_pot_names()) EXPECT_EQ(pot(p, band), 0.5);
    // The level pot's default is not the mid position 0.5. It equals the control law at 0.5128:
    // 0.0007446808510638298 + 0.5128 × 0.9985106382978723 = 0.5127809361702128.
    EXPECT_EQ(pot(p, twin_level_pot_name()), 0.5127809361702128);
    // The law is applied to a copy, so p keeps the record's own default for the checks that
    // follow.
    ModelParams q = p;
    set_twin_level_pot(q, 0.5128);
    EXPECT_EQ(pot(q, twin_level_pot_name()), kTwinLevelPotDefault) << "the default is the law's value at 0.5128";
    // The switch map holds exactly one entry, the EQ switch, and it starts switched on.
    EXPECT_EQ(p.switch_states.size(), 1u);
    EXPECT_TRUE(p.switch_states.at(std::string(eq_switch_name())));
    // Only the count of op-amps run without limits is compared, not their names.
    EXPECT_EQ(p.unlimited_opamps.size(), twin_ideal_opamp_names().size());
    EXPECT_TRUE(p.capacitance_overrides.empty());
}

// Only the input stage keeps the board input, a 100 ohm source resistance and the followers. The
// other two variants drive an internal net through 0.01 ohm and have no followers. The second
// input net is the same in all three variants.
TEST(Twin, Variants) {
    struct Case {
        EqBoardVariant v;
        std::string_view in1;
        double ohms;
        bool followers;
    };
    const Case cases[] = {{EqBoardVariant::InputStage, input_net_name(), 100.0, true},
                          {EqBoardVariant::EqNetwork, twin_network_input_net_name(), 0.01, false},
                          {EqBoardVariant::OutputStage, twin_output_input_net_name(), 0.01, false}};
    for (const Case& c : cases) {
        const ModelParams p = build_twin_variant(c.v);
        EXPECT_EQ(p.input1_net, c.in1);
        EXPECT_EQ(p.input2_net, second_input_net_name());
        EXPECT_EQ(p.input_resistance, c.ohms);
        EXPECT_EQ(p.followers.size(), c.followers ? twin_follower_names().size() : 0u);
        // The excluded list must match twin_variant_components for the same variant number element
        // by element, so order matters as well as content.
        const auto out = twin_variant_components(static_cast<std::uint8_t>(c.v));
        EXPECT_EQ(p.excluded_components, std::vector<std::string>(out.begin(), out.end()));
    }
}

// Both setters clamp x to [0, 1] and map it linearly onto [a, 1 − a] with a =
// 0.0007446808510638298. So 0 gives a, 1 gives 0.9992553…, and −3 and 7 land on the same ends as 0
// and 1. The midpoint stays at 0.5.
TEST(Twin, ControlLaws) {
    ModelParams p = build_twin_base();
    const std::string_view band3 = twin_band_pot_names()[3];
    struct Case {
        double x;
        double want;
    };
    const Case cases[] = {{0.0, 0.0007446808510638298},
                          {1.0, 0.9985106382978723 + 0.0007446808510638298},
                          {-3.0, 0.0007446808510638298},
                          {7.0, 0.9985106382978723 + 0.0007446808510638298},
                          {0.5, 0.5}};
    for (const Case& c : cases) {
        set_twin_band_pot(p, 3, c.x);
        EXPECT_DOUBLE_EQ(pot(p, band3), c.want) << c.x;
        set_twin_level_pot(p, c.x);
        EXPECT_DOUBLE_EQ(pot(p, twin_level_pot_name()), c.want) << c.x;
    }
    // The last case left the band pot at the twin law's value for 0.5, which is 0.5.
    EXPECT_NE(pot(p, band3), 0.0035) << "the twin's faders do not follow the board's band law";
    // A non-finite position passes the clamp as it does on the equalizer board.
    ModelParams board = build_m11_base();
    // The two positions are compared by NaN-ness, not by value, because NaN never compares equal
    // to itself. Whatever the clamp does with NaN, the twin setter must do the same as the board's
    // setter.
    set_level_pot(board, std::numeric_limits<double>::quiet_NaN());
    set_twin_level_pot(p, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(std::isnan(pot(p, twin_level_pot_name())), std::isnan(board.pot_positions.at(std::string(level_pot_name()))));
    // The switch is written off and then on again, so a setter that could only store one of the
    // two states would fail.
    set_twin_eq_switch(p, false);
    EXPECT_FALSE(p.switch_states.at(std::string(eq_switch_name())));
    set_twin_eq_switch(p, true);
    EXPECT_TRUE(p.switch_states.at(std::string(eq_switch_name())));
}

// Each capacitor is scaled by w / tan(w), with w = π·f_band/rate. For example 16 kHz at 44.1 kHz
// gives w ≈ 1.140, tan w ≈ 2.175 and a factor of about 0.524. At 31.5 Hz the factor stays within a
// hair of 1.
TEST(Twin, Prewarp) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        ModelParams p = build_twin_base();
        prewarp_twin_capacitors(p, rate);
        // Every band capacitor gets an override, one per capacitor, and no other override is
        // added.
        ASSERT_EQ(p.capacitance_overrides.size(), kTwinCapacitorCount);
        for (std::size_t k = 0; k < kTwinCapacitorCount; ++k) {
            const double w = kTwinBandFreqs[kTwinCapBand[k]] * std::numbers::pi / rate;
            // Near w = π/2, tan grows without bound, so from w = 1.5 the factor is left at 1. For
            // the 16 kHz band this happens only below about 33.5 kHz sample rate (π·16000/1.5), so
            // none of the rates used here reach that branch.
            const double factor = w < 1.5 ? w / std::tan(w) : 1.0;
            // EXPECT_DOUBLE_EQ allows only four ULPs, so this formula has to follow the same
            // arithmetic as the prewarp, not merely come close to it.
            EXPECT_DOUBLE_EQ(p.capacitance_overrides.at(std::string(twin_band_capacitor_names()[k])),
                             kTwinCapNominal[k] * factor)
                << "capacitor " << k << " at " << rate;
        }
    }
}

// The low-gain record and the alternative record share the five pot positions of
// kParams3kPositions. They differ in open-loop gain: 3000 against 45000.
TEST(Twin, LowGainAndAlternativeRecords) {
    const ModelParams low = build_params_3k();
    EXPECT_EQ(low.opamp_gain, 3000.0);
    const auto pots = params_3k_pot_names();
    for (std::size_t i = 0; i < pots.size(); ++i) EXPECT_EQ(pot(low, pots[i]), kParams3kPositions[i]);
    const double want[] = {0.455, 0.98, 0.55, 0.46, 0.44397};
    // The positions table itself is pinned as well, so a change made to the table and the record
    // together still fails.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(kParams3kPositions[i], want[i]);

    const ModelParams alt = build_twin_alt();
    EXPECT_EQ(alt.opamp_gain, 45000.0);
    for (std::size_t i = 0; i < pots.size(); ++i) EXPECT_EQ(pot(alt, pots[i]), kParams3kPositions[i]);
    ASSERT_EQ(alt.supplies.size(), 2u);
    EXPECT_EQ(alt.supplies[0].second, 15.0);
    EXPECT_EQ(alt.supplies[1].second, -15.0);
    // The alternative record's excluded list is the first left-out list followed by the second, in
    // that order.
    std::vector<std::string> left_out(twin_alt_left_out_1().begin(), twin_alt_left_out_1().end());
    left_out.insert(left_out.end(), twin_alt_left_out_2().begin(), twin_alt_left_out_2().end());
    EXPECT_EQ(alt.excluded_components, left_out);
    EXPECT_EQ(alt.extra_inputs, std::vector<std::string>{std::string(twin_alt_termination_net())});
    // The termination net is added as an extra input with no resistance entry of its own.
    EXPECT_TRUE(alt.extra_input_resistances.empty()) << "the termination takes the default 100 ohm";
    EXPECT_EQ(alt.followers.size(), twin_alt_follower_names().size());
}

}  // namespace
}  // namespace solver::board
