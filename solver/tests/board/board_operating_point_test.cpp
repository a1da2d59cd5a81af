// The board runs on this solver: each variant reaches a sensible DC operating point.
//
// The ngspice proof checks the design with linear macros; this checks that the board
// netlist, as elaborated by the solver's own device models (two-stage op-amps with
// their offsets, frozen followers, diodes), settles where a working board would: the
// supplies at ±15 V, every op-amp output near 0 V, and en and sw near 0 V at zero input.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "solver/board/block_descriptors.hpp"
#include "solver/board/board_store.hpp"
#include "solver/board/m11.hpp"
#include "solver/dc_start.hpp"
#include "solver/elaborate.hpp"
#include "solver/fnv.hpp"
#include "solver/part_table.hpp"

namespace solver::board {
namespace {

class BoardOperatingPoint : public ::testing::Test {
   protected:
    static void SetUpTestSuite() {
        auto parsed = parse_netlist(board_netlist_text());
        ASSERT_TRUE(parsed) << parsed.error();
        circuit_ = new Circuit(number_nodes(std::move(*parsed)));
    }
    static void TearDownTestSuite() {
        delete circuit_;
        circuit_ = nullptr;
    }
    static const Circuit& circuit() { return *circuit_; }

    // The output nets of the connected op-amp units that a variant keeps.
    static std::set<std::string> opamp_outputs(std::uint8_t variant) {
        const auto left_out = m11_variant_components(variant);
        std::set<std::string> nets;
        for (const NetlistComponent& c : circuit().netlist.components) {
            if (std::binary_search(left_out.begin(), left_out.end(), c.ref)) continue;
            const auto table = opamp_unit_table(fnv1a64(c.part));
            if (!table) continue;
            for (const OpAmpUnit& unit : units_of(*table)) {
                const auto it = circuit().netlist.pin_to_net.find(c.ref + "." + std::string(unit.out));
                if (it != circuit().netlist.pin_to_net.end()) nets.insert(it->second);
            }
        }
        return nets;
    }

    static double at(const std::vector<double>& x, std::string_view net) {
        const Node k = circuit().nodes.at(std::string(net));
        return k == 0 ? 0.0 : x.at(k - 1);
    }

    // The DC point of a record: plain elaboration and Newton at the record's full op-amp gain.
    static std::expected<std::vector<double>, std::string> direct_dc(
        const ModelParams& p, std::optional<std::span<const double>> start = std::nullopt) {
        auto elab = elaborate(circuit(), p, false);
        if (!elab) return std::unexpected(elab.error());
        const MnaSystem sys = dc_system(std::move(elab->elements), circuit().node_count);
        return dc_operating_point(sys, start);
    }

    // Checks one solution; `opamp_limit` bounds every op-amp output of the variant.
    static void expect_sensible(const std::vector<double>& x, std::uint8_t variant, double opamp_limit) {
        ASSERT_EQ(x.size(), circuit().node_count - 1);
        for (std::size_t k = 0; k < x.size(); ++k) ASSERT_TRUE(std::isfinite(x[k])) << "node " << k + 1;
        EXPECT_NEAR(at(x, positive_supply_net_name()), 15.0, 0.01);
        EXPECT_NEAR(at(x, negative_supply_net_name()), -15.0, 0.01);
        const auto outputs = opamp_outputs(variant);
        EXPECT_FALSE(outputs.empty());
        for (const std::string& net : outputs) {
            EXPECT_LT(std::fabs(at(x, net)), opamp_limit) << "op-amp output " << net << " of variant " << int(variant);
        }
        // The node each variant hands on: the input stage's en, the network's sw, the balanced outputs.
        const std::map<std::uint8_t, std::vector<std::string_view>> handed{
            {0, {en_node_name()}}, {1, {sw_node_name()}}, {2, {out_plus_node_name(), out_minus_node_name()}}};
        for (std::string_view net : handed.at(variant)) {
            EXPECT_TRUE(outputs.contains(std::string(net))) << net << " is no op-amp output of variant " << int(variant);
            EXPECT_LT(std::fabs(at(x, net)), opamp_limit) << net;
        }
        if (variant == 2) {
            EXPECT_LT(at(x, pk_node_name()), 0.1) << "the clip detector sits far below 2.11 V at rest";
            EXPECT_GE(at(x, pk_node_name()), -1e-6);
        }
    }

    static inline Circuit* circuit_ = nullptr;
};

struct Setting {
    const char* what;
    void (*apply)(ModelParams&);
};
const Setting kSettings[] = {
    {"defaults", [](ModelParams&) {}},
    {"faders up, EQ off", [](ModelParams& p) {
         for (unsigned b = 0; b < kBandCount; ++b) set_band_pot(p, b, 1.0);
         set_eq_switch(p, false);
     }},
    {"faders down, level full", [](ModelParams& p) {
         for (unsigned b = 0; b < kBandCount; ++b) set_band_pot(p, b, 0.0);
         set_level_pot(p, 0.0);
     }},
};

// With the op-amps' input offsets (up to 5 mV) the outputs sit within tens of millivolts of 0 V.
TEST_F(BoardOperatingPoint, EveryVariantStartsNearZeroOnItsOwnSolver) {
    std::set<std::size_t> capacitors[3];
    for (std::uint8_t v = 0; v < 3; ++v) {
        for (const Setting& s : kSettings) {
            SCOPED_TRACE(testing::Message() << "variant " << int(v) << ", " << s.what);
            ModelParams p = build_m11_variant(static_cast<EqBoardVariant>(v));
            prewarp_capacitors(p, 96000.0);
            s.apply(p);
            const auto start = dc_start_transient(circuit(), p, 1.0 / 96000.0);
            ASSERT_TRUE(start) << start.error();
            expect_sensible(start->x, v, 0.1);
            EXPECT_EQ(start->capacitors.size(), start->cap_currents.size());
            capacitors[v].insert(start->capacitors.size());
        }
        // The faders, the level pot and the EQ switch move no capacitor in or out of a variant.
        EXPECT_EQ(capacitors[v].size(), 1u) << "variant " << int(v);
    }
}

// Without offsets every op-amp output sits within a few millivolts of 0 V (the input stage keeps
// about 2 mV: its gain trim lets a little of the followers' common emitter level through), so a
// fault that pushes a node off (a floating input, an output latched to a rail) stands out.
TEST_F(BoardOperatingPoint, WithoutOffsetsEveryOpAmpOutputIsAtZero) {
    for (std::uint8_t v = 0; v < 3; ++v) {
        SCOPED_TRACE(testing::Message() << "variant " << int(v));
        ModelParams p = build_m11_variant(static_cast<EqBoardVariant>(v));
        p.opamp_offset = 0.0;
        const auto ladder = dc_start_transient(circuit(), p, 1.0 / 48000.0);
        ASSERT_TRUE(ladder) << ladder.error();
        expect_sensible(ladder->x, v, 5e-3);
        const auto direct = direct_dc(p);
        ASSERT_TRUE(direct) << direct.error();
        expect_sensible(*direct, v, 5e-3);
        for (const std::string& net : opamp_outputs(v)) {
            EXPECT_NEAR(at(*direct, net), at(ladder->x, net), 1e-4) << net << ": two routes to the same point";
        }
    }
}

// The gains of the design, measured on this solver at DC, where no capacitor is in any signal
// path: the balanced input to en and en to sw are unity, and the output stage follows the
// level curve (gain in dB at level 1.0, 0.95, …, 0.0) as in the independent proof.
TEST_F(BoardOperatingPoint, DcGainsOnThisSolverMatchTheDesign) {
    const auto gain = [](const ModelParams& rest, const ModelParams& driven, auto read) {
        const auto x0 = direct_dc(rest);
        const auto x1 = x0 ? direct_dc(driven, std::span<const double>(*x0)) : x0;
        if (!x0 || !x1) {
            ADD_FAILURE() << (x0 ? x1.error() : x0.error());
            return 0.0;
        }
        return read(*x1) - read(*x0);
    };
    {
        const ModelParams rest = build_m11_variant(EqBoardVariant::InputStage);
        ModelParams driven = rest.clone();
        driven.input1_volts = 0.5;
        driven.input2_volts = -0.5;
        const double g = gain(rest, driven, [](const std::vector<double>& x) { return at(x, en_node_name()); });
        EXPECT_NEAR(20.0 * std::log10(g), 0.0, 0.05) << "balanced input to en: " << g;
    }
    for (bool on : {true, false}) {
        ModelParams rest = build_m11_variant(EqBoardVariant::EqNetwork);
        set_eq_switch(rest, on);
        ModelParams driven = rest.clone();
        driven.input1_volts = 1.0;
        const double g = gain(rest, driven, [](const std::vector<double>& x) { return at(x, sw_node_name()); });
        EXPECT_NEAR(20.0 * std::log10(g), 0.0, on ? 0.05 : 0.01) << "en to sw, EQ " << (on ? "on" : "off");
    }
    constexpr double kLevelCurveDb[21] = {13.89, 11.68, 9.78,  8.09,  6.55,  5.11,  3.76,   2.46,   1.20,   -0.03, -1.26,
                                          -2.48, -3.71, -4.97, -6.26, -7.61, -9.05, -10.58, -12.27, -14.16, -16.35};
    const auto balanced = [](const std::vector<double>& x) {
        return at(x, out_plus_node_name()) - at(x, out_minus_node_name());
    };
    for (int i = 0; i <= 20; ++i) {
        ModelParams rest = build_m11_variant(EqBoardVariant::OutputStage);
        set_level_pot(rest, 0.05 * i);  // the pot runs opposite to the level
        ModelParams driven = rest.clone();
        driven.input1_volts = 0.1;
        const double g = gain(rest, driven, balanced) / 0.1;
        EXPECT_GT(g, 0.0) << "the balanced output keeps the signal's polarity";
        EXPECT_NEAR(20.0 * std::log10(std::fabs(g)), kLevelCurveDb[i], 0.2) << "level " << 1.0 - 0.05 * i;
    }
    // The record's own default level is unity.
    const ModelParams rest = build_m11_variant(EqBoardVariant::OutputStage);
    ModelParams driven = rest.clone();
    driven.input1_volts = 0.1;
    EXPECT_NEAR(20.0 * std::log10(gain(rest, driven, balanced) / 0.1), 0.0, 0.1);
}

}  // namespace
}  // namespace solver::board
