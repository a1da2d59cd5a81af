// The board builder: the laws of the controls, prewarping and the variant records.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "solver/board/block_descriptors.hpp"
#include "solver/board/board_store.hpp"
#include "solver/board/m11.hpp"

namespace solver::board {
namespace {

// map::at throws on a missing pot name, which fails the test instead of reading a default.
double pot(const ModelParams& p, std::string_view name) { return p.pot_positions.at(std::string(name)); }

// The input is clamped to [0, 1] and mapped linearly onto [0.0035, 0.9965], i.e. 0.0035 + 0.993x:
// 0.5 gives 0.5, 1.0 gives 0.9965 up to rounding. Index 28 is the highest index that does not
// stop.
TEST(M11Laws, BandFaderLaw) {
    struct Case {
        double x;
        double written;
    };
    const Case cases[] = {
        {-0.5, 0.0035}, {0.0, 0.0035}, {0.5, 0.5}, {1.0, 0.9964999999999999}, {2.0, 0.9964999999999999},
    };
    for (const Case& c : cases) {
        ModelParams p = build_m11_base();
        set_band_pot(p, 28, c.x);
        EXPECT_EQ(pot(p, band_pot_names()[28]), c.written) << "x = " << c.x;
    }
}

TEST(M11Laws, LevelLaw) {
    struct Case {
        double x;
        double written;
    };
    const Case cases[] = {
        {0.0, 0.0007446808510638298},
        {1.0, 0.9992553191489362},
        {1.0 - 0.5514, 0.44867655319148936},  // the level parameter's default
        {-3.0, 0.0007446808510638298},
        {7.0, 0.9992553191489362},
    };
    for (const Case& c : cases) {
        ModelParams p = build_m11_base();
        set_level_pot(p, c.x);
        EXPECT_EQ(pot(p, level_pot_name()), c.written) << "x = " << c.x;
    }
    EXPECT_EQ(kLevelPotDefault, (1.0 - 0.5514) * kLevelLawSlope + kLevelLawOffset);
}

// The base record starts with the EQ switch on, and set_eq_switch writes either state.
TEST(M11Laws, EqSwitch) {
    ModelParams p = build_m11_base();
    EXPECT_TRUE(p.switch_states.at(std::string(eq_switch_name())));
    set_eq_switch(p, false);
    EXPECT_FALSE(p.switch_states.at(std::string(eq_switch_name())));
    set_eq_switch(p, true);
    EXPECT_TRUE(p.switch_states.at(std::string(eq_switch_name())));
}

// The factor is w / tan(w) with w = π f / rate. For 20 kHz at 48 kHz, w = 5π/12 (75°) and tan w ≈
// 3.732, so the factor is 1.309 / 3.732 ≈ 0.3507. Capacitors 70 and 71 are in the 20 kHz band and
// 35 in the 1 kHz band.
TEST(M11Prewarp, FactorsAtTheRatesThatMatter) {
    struct Case {
        double rate;
        std::size_t cap;  // capacitor index
        double factor;
    };
    const Case cases[] = {
        {48000.0, 70, 0.350744672698722},   // 20 kHz
        {48000.0, 71, 0.350744672698722},
        {96000.0, 70, 0.8529590119353648},
        {44000.0, 71, 0.20531492370921892},
        {96000.0, 35, 0.9996430009725662},  // 1 kHz
        {41000.0, 70, 1.0},                 // w above the limit: nominal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, capacitor " << c.cap);
        ModelParams p = build_m11_base();
        prewarp_capacitors(p, c.rate);
        // Every band capacitor gets an override at every rate, even where its factor is 1.
        ASSERT_EQ(p.capacitance_overrides.size(), kBandCapacitorCount);
        const double got = p.capacitance_overrides.at(std::string(band_capacitor_names()[c.cap]));
        EXPECT_DOUBLE_EQ(got / kCapNominal[c.cap], c.factor);
        // An absolute tolerance of 1e-24 on nanofarad values demands an almost exact product.
        EXPECT_NEAR(got, kCapNominal[c.cap] * c.factor, 1e-24);
    }
    EXPECT_EQ(20000.0 * std::numbers::pi / 48000.0, 1.3089969389957472);
    // The factors themselves, to the last bit.
    EXPECT_EQ(prewarp_factor(20000.0, 48000.0), 0.350744672698722);
    EXPECT_EQ(prewarp_factor(20000.0, 96000.0), 0.8529590119353648);
    EXPECT_EQ(prewarp_factor(20000.0, 44000.0), 0.20531492370921892);
    EXPECT_EQ(prewarp_factor(1000.0, 96000.0), 0.9996430009725662);
    EXPECT_EQ(prewarp_factor(20000.0, 41000.0), 1.0);
    // At 41 kHz the 20 kHz band stays nominal while 16 kHz is scaled.
    ModelParams p = build_m11_base();
    prewarp_capacitors(p, 41000.0);
    // 1.5e-09 is capacitor 70's nominal value, written back unscaled at 41 kHz.
    EXPECT_EQ(p.capacitance_overrides.at(std::string(band_capacitor_names()[70])), 1.5e-09);
    EXPECT_LT(p.capacitance_overrides.at(std::string(band_capacitor_names()[68])), 1.5e-09 * 0.5);
}

// Each capacitor takes the factor of its band's centre frequency through kCapBand, and EXPECT_EQ
// requires the exact operation order kCapNominal · (w / tan w).
TEST(M11Prewarp, EveryCapacitorOfABandGetsItsCentresFactor) {
    ModelParams p = build_m11_base();
    prewarp_capacitors(p, 88200.0);
    for (std::size_t k = 0; k < kBandCapacitorCount; ++k) {
        const double f = kBandFreqs[kCapBand[k]];
        const double w = f * std::numbers::pi / 88200.0;
        EXPECT_EQ(p.capacitance_overrides.at(std::string(band_capacitor_names()[k])), kCapNominal[k] * (w / std::tan(w)))
            << "capacitor " << k;
    }
}

// There are three pots per band (fader and two trims) plus level and one more. The unlimited
// op-amps must equal ideal_opamp_names in order.
TEST(M11Variants, BaseRecord) {
    const ModelParams p = build_m11_base();
    EXPECT_EQ(p.input1_net, input_net_name());
    EXPECT_EQ(p.input2_net, second_input_net_name());
    ASSERT_EQ(p.supplies.size(), 2u);
    EXPECT_EQ(p.supplies[0], (std::pair<std::string, double>{std::string(positive_supply_net_name()), 15.0}));
    EXPECT_EQ(p.supplies[1], (std::pair<std::string, double>{std::string(negative_supply_net_name()), -15.0}));
    EXPECT_EQ(p.opamp_gain, 200000.0);
    EXPECT_TRUE(p.two_stage_opamps);
    EXPECT_EQ(p.opamp_gbw, 2.5e6);
    EXPECT_EQ(p.opamp_slew, 1.3e7);
    EXPECT_EQ(p.opamp_offset, 0.005);
    EXPECT_EQ(p.crossover_width, 0.005);
    EXPECT_EQ(p.crossover_depth, 0.0);
    EXPECT_EQ(p.diode_rs, 0.66);
    EXPECT_EQ(p.seed, 0u);
    EXPECT_TRUE(p.sw_topology);
    EXPECT_TRUE(p.supplies_on);
    EXPECT_FALSE(p.spread_on);
    EXPECT_FALSE(p.noise_on);
    EXPECT_EQ(p.input_resistance, 100.0);
    EXPECT_TRUE(p.dc_shorted_caps.empty());
    EXPECT_EQ(p.pot_positions.size(), 3 * kBandCount + 2);
    for (std::size_t i = 0; i < kBandCount; ++i) {
        EXPECT_EQ(pot(p, band_pot_names()[i]), 0.5);
        EXPECT_EQ(pot(p, trim_a_pot_names()[i]), kTrimA[i]);
        EXPECT_EQ(pot(p, trim_b_pot_names()[i]), kTrimB[i]);
    }
    EXPECT_EQ(pot(p, level_pot_name()), kLevelPotDefault);
    EXPECT_EQ(pot(p, further_pot_name()), 0.5);
    EXPECT_EQ(p.switch_states.size(), 1u);
    EXPECT_EQ(p.unlimited_opamps,
              std::vector<std::string>(ideal_opamp_names().begin(), ideal_opamp_names().end()));
}

// The input stage is driven at the board input through 100 Ω and keeps the followers; the later
// stages are driven at en or sw through 0.01 Ω without followers. Building a variant twice must
// give equal records.
TEST(M11Variants, InputsFollowersAndLeftOutComponents) {
    struct Case {
        EqBoardVariant variant;
        std::string_view input1;
        double input_ohms;
        bool followers;
    };
    const Case cases[] = {
        {EqBoardVariant::InputStage, input_net_name(), 100.0, true},
        {EqBoardVariant::EqNetwork, en_node_name(), 0.01, false},
        {EqBoardVariant::OutputStage, sw_node_name(), 0.01, false},
    };
    for (const Case& c : cases) {
        const auto index = static_cast<std::uint8_t>(c.variant);
        SCOPED_TRACE(static_cast<int>(index));
        const ModelParams p = build_m11_variant(c.variant);
        EXPECT_EQ(p.input1_net, c.input1);
        EXPECT_EQ(p.input2_net, second_input_net_name());
        EXPECT_EQ(p.input_resistance, c.input_ohms);
        EXPECT_EQ(p.followers.empty(), !c.followers);
        const auto left_out = m11_variant_components(index);
        EXPECT_EQ(p.excluded_components, std::vector<std::string>(left_out.begin(), left_out.end()));
        const ModelParams again = build_m11_variant(c.variant);
        EXPECT_EQ(again.excluded_components, p.excluded_components);
        EXPECT_EQ(again.pot_positions, p.pot_positions);
        EXPECT_EQ(again.switch_states, p.switch_states);
        EXPECT_EQ(again.unlimited_opamps, p.unlimited_opamps);
        EXPECT_EQ(again.supplies, p.supplies);
    }
    EXPECT_EQ(build_m11_variant(EqBoardVariant::InputStage).followers,
              std::vector<std::string>(follower_names().begin(), follower_names().end()));
}

// The library defaults differ from the board base, with ±20 V supplies and three switches, so the
// board records set these fields themselves.
TEST(M11Variants, DefaultRecordTwiceIsEqual) {
    const ModelParams a = ModelParams::defaults();
    const ModelParams b = ModelParams::defaults();
    EXPECT_EQ(a.pot_positions, b.pot_positions);
    EXPECT_EQ(a.switch_states, b.switch_states);
    EXPECT_EQ(a.dc_shorted_caps, b.dc_shorted_caps);
    EXPECT_EQ(a.supplies, b.supplies);
    EXPECT_EQ(a.input1_net, b.input1_net);
    ASSERT_EQ(a.supplies.size(), 2u);
    EXPECT_EQ(a.supplies[0].second, 20.0);
    EXPECT_EQ(a.supplies[1].second, -20.0);
    EXPECT_EQ(a.switch_states.size(), 3u);
}

// Index 29 must abort with a message containing "band pot list", while 28 still works above.
TEST(M11DeathTest, IndexBeyondTheBandListStops) {
    ModelParams p = build_m11_base();
    EXPECT_DEATH(set_band_pot(p, 29, 0.5), "band pot list");
}

}  // namespace
}  // namespace solver::board
