// The JFET stage builders: records, the environment override, the seeded unit spread,
// the flicker assignment and the insert re-wiring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "other_boards.hpp"
#include "solver/board/m3.hpp"
#include "solver/board/w85.hpp"
#include "solver/board/w85_store.hpp"
#include "solver/dc_start.hpp"
#include "solver/fnv.hpp"
#include "solver/part_table.hpp"

namespace solver::board {
namespace {

using test_tools::jfet_board_circuit;

// Checks the JFET board's record builders: base and stage records, the override of JFET beta and
// pinch-off from an environment variable, the seeded per-unit spread, re-wiring of the insert and
// the flicker-source assignment. reference_draw recomputes the seeded draw independently, so the
// builder's spread can be compared exactly. EnvGuard sets or clears the variable for one scope.
// pot reads a position by name and throws through at when the name is absent. A second block
// checks that the name lists point to parts of the expected classes on the board and that the
// re-wired board still solves.
double pot(const ModelParams& p, std::string_view name) { return p.pot_positions.at(std::string(name)); }

// The seeded draw, written out: FNV-1a-64 from the unit's start state, one finaliser step, 53 bits.
double reference_draw(std::uint64_t unit, std::string_view key) {
    // The unit is mixed into the start state, so the same key gives each unit its own value.
    std::uint64_t h = (unit * 0x9e3779b97f4a7c15ULL) ^ 0xcbf29ce484222325ULL;
    // FNV-1a order: xor the byte in first, then multiply.
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    const std::uint64_t m = (h ^ (h >> 33)) * 0xff51afd7ed558ccdULL;
    // m>>11 has at most 53 bits and m>>44 has 20, so v stays below 2^53 and the result lies in [0,
    // 1).
    const std::uint64_t v = (m >> 11) ^ (m >> 44);
    return static_cast<double>(v) * 0x1.0p-53;
}

// Sets the variable to the given text or removes it when given null; the destructor removes it
// either way, so each scope ends with the variable absent.
class EnvGuard {
   public:
    explicit EnvGuard(const char* value) {
        if (value) {
            // The last argument 1 overwrites any value already set.
            setenv("W85_JFET_BVP", value, 1);
        } else {
            unsetenv("W85_JFET_BVP");
        }
    }
    ~EnvGuard() { unsetenv("W85_JFET_BVP"); }
};

TEST(W85, BaseRecord) {
    const ModelParams p = build_w85_base();
    EXPECT_EQ(p.pot_positions.size(), w85_pot_names().size());
    // Every base pot sits at 0.5, and the map holds exactly the listed names.
    for (std::string_view name : w85_pot_names()) EXPECT_EQ(pot(p, name), 0.5);
    EXPECT_EQ(p.switch_states.size(), 1u);
    EXPECT_TRUE(p.switch_states.at(std::string(w85_switch_name())));
    EXPECT_EQ(p.opamp_gain, 200000.0);
    EXPECT_EQ(p.dc_shorted_caps, std::vector<std::string>(w85_dc_shorted_names().begin(), w85_dc_shorted_names().end()));
    EXPECT_EQ(p.input1_net, w85_input_1_net());
    EXPECT_EQ(p.input2_net, w85_input_2_net());
    ASSERT_EQ(p.supplies.size(), 2u);
    EXPECT_EQ(p.supplies[0].second, 15.0);
    EXPECT_EQ(p.supplies[1].second, -15.0);
    EXPECT_EQ(p.jfet_a_beta, 0.002);
    EXPECT_EQ(p.jfet_a_vp, -2.0);
    EXPECT_EQ(p.jfet_a_lambda, 0.02);
}

TEST(W85, StageRecord) {
    const EnvGuard env("5,-1");
    const ModelParams p = build_w85_params(false);
    // The variable is set to a readable pair, but build_w85_params(false) must ignore it and keep
    // the defaults.
    EXPECT_EQ(p.jfet_a_beta, 8.93e-4) << "without the flag the environment is not read";
    EXPECT_EQ(p.jfet_a_vp, -2.8);
    EXPECT_EQ(p.jfet_a_lambda, 0.02);
    EXPECT_EQ(p.jfet_a_ns, 3.2);
    EXPECT_EQ(p.diode_rs, 0.66);
    // Expected positions in the order of w85_stage_pot_names.
    const double positions[9] = {0.0004, 0.002, 0.0014, 0.9998, 0.649, 0.5, 0.3991, 0.2443, 0.02};
    ASSERT_EQ(w85_stage_pot_names().size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(pot(p, w85_stage_pot_names()[i]), positions[i]) << i;
    EXPECT_EQ(p.excluded_components,
              std::vector<std::string>(w85_left_out_names().begin(), w85_left_out_names().end()));
}

TEST(W85, EnvironmentOverride) {
    struct Case {
        const char* text;
        double beta, vp;
    };
    // The first value is read as beta ×1e-3, so 8.93 gives 0.00893. A leading '+', a trailing
    // comma or a trailing word is accepted. A lone value, three numbers, a leading space, nan or
    // inf, beta ≤ 0, pinch-off ≥ 0, empty text or a trailing 0xff byte is rejected. On rejection
    // both values return to the defaults, so "8.93,nan" keeps beta at 8.93e-4.
    const Case cases[] = {
        {"8.93,-2.8", 0.00893, -2.8},       {"8.93", 8.93e-4, -2.8},           {"1,-2,3", 8.93e-4, -2.8},
        {" 8.93,-2.8", 8.93e-4, -2.8},      {"8.93,-2.8,word", 0.00893, -2.8}, {"2.5,-1.5,", 0.0025, -1.5},
        {"nan,-2.8", 8.93e-4, -2.8},        {"inf,-2.8", 8.93e-4, -2.8},       {"8.93,nan", 8.93e-4, -2.8},
        {"0,-2.8", 8.93e-4, -2.8},          {"-1,-2.8", 8.93e-4, -2.8},        {"8.93,0", 8.93e-4, -2.8},
        {"8.93,1.5", 8.93e-4, -2.8},        {"", 8.93e-4, -2.8},               {"+8.93,-2.8", 0.00893, -2.8},
        {"8.93,-2.8\xff", 8.93e-4, -2.8},
    };
    for (const Case& c : cases) {
        const EnvGuard env(c.text);
        const ModelParams p = build_w85_params_from_env();
        // Beta comes from a ×1e-3 scaling, so it is compared within rounding; pinch-off is
        // compared exactly.
        EXPECT_DOUBLE_EQ(p.jfet_a_beta, c.beta) << "'" << c.text << "'";
        EXPECT_EQ(p.jfet_a_vp, c.vp) << "'" << c.text << "'";
        EXPECT_EQ(p.jfet_a_lambda, 0.02);
        EXPECT_EQ(p.jfet_a_ns, 3.2);
    }
    // With the variable absent, the flag-on builder falls back to the default beta.
    const EnvGuard unset(nullptr);
    EXPECT_EQ(build_w85_params(true).jfet_a_beta, 8.93e-4);
}

TEST(W85, UnitSpreadIsTheSeededDraw) {
    // The list includes a unit near the top of uint32 to exercise the 64-bit multiply in the start
    // state.
    for (std::uint32_t unit : {0u, 1u, 2u, 3u, 77u, 4000000000u}) {
        SCOPED_TRACE(unit);
        const ModelParams p = build_w85_unit(unit);
        const double u1 = reference_draw(unit, w85_spread_key_1());
        const double u2 = reference_draw(unit, w85_spread_key_2());
        EXPECT_EQ(w85_draw(unit, w85_spread_key_1()), u1);
        // Beta spreads ±5 % and pinch-off ±3 % around the stage values; u1 = 0.75 gives 1.025 ×
        // 8.93e-4.
        EXPECT_EQ(p.jfet_a_beta, 8.93e-4 * (1.0 + 0.05 * (2.0 * u1 - 1.0)));
        EXPECT_EQ(p.jfet_a_vp, -2.8 * (1.0 + 0.03 * (2.0 * u2 - 1.0)));
        EXPECT_EQ(p.jfet_a_lambda, 0.02);
        EXPECT_TRUE(p.two_stage_opamps);
        EXPECT_EQ(p.diode_is_spread, 0.3);
        EXPECT_TRUE(p.noise_on);
        EXPECT_EQ(p.spread_excluded, std::vector<std::string>(w85_spread_exclusion_names().begin(),
                                                              w85_spread_exclusion_names().end()));
        // The spread flag is on for units 1 and 2 only.
        EXPECT_EQ(p.spread_on, unit == 1 || unit == 2);
    }
    const ModelParams stage = build_w85_params(false);
    const ModelParams u0 = build_w85_unit(0);
    // Unit 0 keeps the stage positions for unit 1's pots.
    for (std::string_view name : w85_unit1_pot_names()) EXPECT_EQ(pot(u0, name), pot(stage, name)) << name;
    const ModelParams u1 = build_w85_unit(1);
    // Units 1 and 2 set their own three pots to fixed positions.
    const double want1[] = {0.2152, 0.2909, 0.651};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(pot(u1, w85_unit1_pot_names()[i]), want1[i]);
    const ModelParams u2 = build_w85_unit(2);
    const double want2[] = {0.4326, 0.0887, 0.327};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(pot(u2, w85_unit2_pot_names()[i]), want2[i]);
    EXPECT_NE(u1.jfet_a_beta, u2.jfet_a_beta);
}

// Both JFETs stay at least 0.3 V above pinch-off at every corner of the unit spread.
TEST(W85, JfetsStayAbovePinchOffOverTheSpread) {
    const Circuit& c = jfet_board_circuit();
    // The 3×3 grid covers the ends and middle of the ±5 % beta and ±3 % pinch-off spread.
    for (double fb : {0.95, 1.0, 1.05}) {
        for (double fv : {0.97, 1.0, 1.03}) {
            ModelParams p = build_w85_params(false);
            p.jfet_a_beta *= fb;
            p.jfet_a_vp *= fv;
            const auto op = operating_point_ladder(c, p, std::nullopt);
            ASSERT_TRUE(op) << op.error();
            for (auto [g, s] : {std::pair{"G1", "S1"}, std::pair{"G2", "S2"}}) {
                // Overdrive is vGS − vP; with vP negative, vGS = −1.0 V and vP = −2.8 V give 1.8
                // V.
                const double overdrive = op->voltages.at(g) - op->voltages.at(s) - p.jfet_a_vp;
                EXPECT_GE(overdrive, 0.3) << g << " at beta x" << fb << ", pinch-off x" << fv;
            }
        }
    }
}

TEST(W85, RewireRemovesTerminationsWithTheirResistances) {
    ModelParams p = build_w85_params(false);
    const std::string net(w85_rewire_net());
    // Entries equal to the insert net lose the resistance at the same index: A,net,B,net,C with
    // 10..50 leaves A,B,C with 10,30,50.
    p.extra_inputs = {"A", net, "B", net, "C"};
    p.extra_input_resistances = {10.0, 20.0, 30.0, 40.0, 50.0};
    set_w85_rewire(p, false);
    EXPECT_EQ(p.extra_inputs, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(p.extra_input_resistances, (std::vector<double>{10.0, 30.0, 50.0})) << "C keeps its own 50 ohm";
    set_w85_rewire(p, true);
    // A second enable adds nothing: the net appears once and the remap keeps two entries.
    set_w85_rewire(p, true);
    EXPECT_EQ(p.extra_inputs, (std::vector<std::string>{"A", "B", "C", net}));
    ASSERT_EQ(p.pin_remap.size(), 2u);
    EXPECT_EQ(p.pin_remap[0], (std::pair<std::string, std::string>{std::string(w85_rewire_pin_1()), net}));
    EXPECT_EQ(p.pin_remap[1], (std::pair<std::string, std::string>{std::string(w85_rewire_pin_2()), net}));
    // Disabling removes every remap of the re-wire pins, including one pointed at another net, and
    // keeps unrelated remaps.
    p.pin_remap.emplace_back(std::string(w85_rewire_pin_1()), "X");
    p.pin_remap.emplace_back("R999.1", "Y");
    set_w85_rewire(p, false);
    EXPECT_EQ(p.pin_remap, (std::vector<std::pair<std::string, std::string>>{{"R999.1", "Y"}}));
    EXPECT_EQ(p.extra_inputs, (std::vector<std::string>{"A", "B", "C"}));
    // A shorter resistance list: entries past its end have none to remove.
    p.extra_inputs = {net, "A", net};
    p.extra_input_resistances = {5.0};
    set_w85_rewire(p, false);
    EXPECT_EQ(p.extra_inputs, std::vector<std::string>{"A"});
    EXPECT_TRUE(p.extra_input_resistances.empty());
}

// The amplitudes the assignment gives, against the closed form from the same operating point.
TEST(W85, FlickerAmplitudesFollowTheClosedForm) {
    const Circuit& c = jfet_board_circuit();
    ModelParams p = build_w85_params(false);
    // Seed 5 matches the reference_draw(5, …) calls below.
    p.seed = 5;
    constexpr double kLo = 2e-6, kHi = 8e-6, kTight = 1e-7;
    const FlickerBjt bjt{true, 3e-12, 1.2};
    ASSERT_TRUE(assign_flicker_sources(p, c, kLo, kHi, kTight, bjt));
    const auto op = operating_point_ladder(c, p, std::nullopt);
    ASSERT_TRUE(op);
    const auto v = [&](const std::string& ref, const char* pin) {
        return op->voltages.at(c.netlist.pin_to_net.at(ref + "." + pin));
    };
    std::map<std::string, double> want;
    bool tight_seen = false, drawn_seen = false;
    for (const auto& comp : c.netlist.components) {
        if (std::find(p.excluded_components.begin(), p.excluded_components.end(), comp.ref) !=
            p.excluded_components.end()) {
            continue;
        }
        if (comp.part == "R") {
            double r = 0.0;
            const std::string& t = comp.value;
            // Value text mapped by hand; any other text leaves r at 0 and fails the assert.
            if (t == "1M") r = 1e6;
            else if (t == "2k") r = 2000.0;
            else if (t == "6k8") r = 6800.0;
            else if (t == "100k") r = 1e5;
            else if (t == "10k") r = 1e4;
            else if (t == "4k7") r = 4700.0;
            else if (t == "100") r = 100.0;
            ASSERT_GT(r, 0.0) << comp.ref << " " << t;
            bool tight = false;
            // A resistor is tight when its tolerance row's upper bound is at most 0.021.
            for (const ToleranceRow& row : m3_tolerance_table()) {
                if (row.name == comp.ref) {
                    tight = row.upper <= 0.021;
                    break;
                }
            }
            // Tight resistors use kTight; the rest use a seeded draw in [kLo, kHi), so a draw of
            // 0.5 gives 5e-6.
            const double x = tight ? kTight : kLo + (kHi - kLo) * reference_draw(5, "flick." + comp.ref);
            const double y = std::abs(v(comp.ref, "1") - v(comp.ref, "2")) * x;
            // Since ln 1000 / ln 10 = 3, a resistor is kept when 3·y²/r² exceeds the fixed
            // constant × 19980/r; its amplitude is y²/(ln 10 · r²).
            if (y * y * std::log(1000.0) / (std::log(10.0) * r * r) > 1.6567788e-22 * 19980.0 / r) {
                want[comp.ref] = y * y / (std::log(10.0) * r * r);
                (tight ? tight_seen : drawn_seen) = true;
            }
        } else if (comp.part == "BC560C") {
            // Same transistor form as the ngspice proof, from the pin 3 to pin 2 voltage, with
            // negative values clamped to 0.
            const double i = std::expm1((v(comp.ref, "3") - v(comp.ref, "2")) / 0.032315) * 1.25e-12 / 290.0;
            want[comp.ref] = std::pow(std::max(i, 0.0), 1.2) * 3e-12;
        }
    }
    EXPECT_TRUE(tight_seen && drawn_seen) << "the board must show both coefficient kinds";
    // Equal sizes plus containment of every assigned ref mean the two key sets match.
    ASSERT_EQ(p.flicker_noise.size(), want.size());
    for (const auto& [ref, amp] : p.flicker_noise) {
        ASSERT_TRUE(want.contains(ref)) << ref;
        EXPECT_NEAR(amp / want[ref], 1.0, 1e-12) << ref;
    }
    // Transistors only when enabled.
    ASSERT_TRUE(assign_flicker_sources(p, c, kLo, kHi, kTight, FlickerBjt{false, 3e-12, 1.2}));
    // The list is replaced rather than appended, and it shrinks by exactly one, so the board
    // contributes one transistor entry.
    EXPECT_EQ(p.flicker_noise.size(), want.size() - 1);
}

TEST(W85, FlickerErrors) {
    // R1's value text cannot be read as a number, while R2 is a plain 1k on the same two nets.
    auto parsed = parse_netlist(R"((export (components
        (comp (ref "R1") (value "abc") (libsource (part "R")))
        (comp (ref "R2") (value "1k") (libsource (part "R"))))
      (nets (net (code "1") (name "A") (node (ref "R1") (pin "1")) (node (ref "R2") (pin "1")))
            (net (code "2") (name "GND") (node (ref "R1") (pin "2")) (node (ref "R2") (pin "2"))))))");
    ASSERT_TRUE(parsed) << parsed.error();
    const Circuit c = number_nodes(std::move(*parsed));
    ModelParams p = ModelParams::defaults();
    // The list is pre-filled to show that a failure clears it.
    p.flicker_noise = {{"old", 1.0}};
    const auto failed = assign_flicker_sources(p, c, 1e-6, 2e-6, 1e-7, FlickerBjt{});
    ASSERT_FALSE(failed) << "the operating point fails on the unreadable value";
    EXPECT_TRUE(p.flicker_noise.empty()) << "an operating-point error leaves the list empty";
    EXPECT_NE(failed.error().find("R1"), std::string::npos) << failed.error();
    // With an override the circuit solves, but the assignment reads the value text itself.
    p.value_overrides["R1"] = 1000.0;
    const auto r = assign_flicker_sources(p, c, 1e-6, 2e-6, 1e-7, FlickerBjt{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "R1: hodnota");
    EXPECT_TRUE(p.flicker_noise.empty());
}

}  // namespace
}  // namespace solver::board

namespace solver::board {
namespace {

// Finds the component by ref and looks its part up by the FNV hash of the part name; returns
// nullopt when no component has that ref.
std::optional<PartInfo> part_of(std::string_view ref) {
    for (const auto& c : test_tools::jfet_board_circuit().netlist.components) {
        if (c.ref == ref) return find_part(fnv1a64(c.part));
    }
    return std::nullopt;
}

TEST(W85BoardCheck, NamesPartsAndCandidates) {
    const Circuit& c = test_tools::jfet_board_circuit();
    // True only when the part is found and its class matches.
    const auto is = [](std::string_view ref, PartClass cls) {
        const auto part = part_of(ref);
        return part && part->cls == cls;
    };
    EXPECT_EQ(w85_stage_pot_names().size(), 9u);
    EXPECT_EQ(w85_unit1_pot_names().size(), 3u);
    EXPECT_EQ(w85_unit2_pot_names().size(), 3u);
    for (auto list : {w85_pot_names(), w85_stage_pot_names(), w85_unit1_pot_names(), w85_unit2_pot_names()}) {
        for (std::string_view pot : list) EXPECT_TRUE(is(pot, PartClass::Potentiometer)) << pot;
    }
    EXPECT_TRUE(is(w85_switch_name(), PartClass::SwitchOnOff));
    for (std::string_view cap : w85_dc_shorted_names()) EXPECT_TRUE(is(cap, PartClass::Capacitor)) << cap;
    for (auto list : {w85_left_out_names(), w85_spread_exclusion_names()}) {
        for (std::string_view ref : list) EXPECT_TRUE(part_of(ref)) << ref;
    }
    for (std::string_view net : {w85_input_1_net(), w85_input_2_net(), w85_supply_1_net(), w85_supply_2_net(),
                                 w85_rewire_net()}) {
        EXPECT_TRUE(c.netlist.nets.contains(std::string(net))) << net;
    }
    for (std::string_view pin : {w85_rewire_pin_1(), w85_rewire_pin_2()}) {
        EXPECT_TRUE(c.netlist.pin_to_net.contains(std::string(pin))) << pin;
    }
    EXPECT_NE(w85_spread_key_1(), w85_spread_key_2());
    int jfets = 0, pnps = 0, tight = 0, drawn = 0;
    for (const auto& comp : c.netlist.components) {
        const auto part = find_part(fnv1a64(comp.part));
        ASSERT_TRUE(part) << comp.ref;
        // Every component must resolve to a known part, and none may be of the second JFET class.
        EXPECT_NE(part->cls, PartClass::NjfetB) << comp.ref << ": the stage's JFETs are of the first type";
        jfets += part->cls == PartClass::NjfetA;
        // A Bjt from row 7 or 8 of the transistor table counts toward pnps.
        pnps += part->cls == PartClass::Bjt && (part->bjt_row == 7 || part->bjt_row == 8);
        if (part->cls == PartClass::Resistor) {
            const auto rows = m3_tolerance_table();
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const ToleranceRow& r) { return r.name == comp.ref; });
            (row != rows.end() && row->upper <= 0.021 ? tight : drawn) += 1;
        }
    }
    EXPECT_EQ(jfets, 2);
    EXPECT_GE(pnps, 1) << "a flicker candidate transistor";
    EXPECT_GE(tight, 3) << "resistors of the default table's ±2 % rows";
    EXPECT_GE(drawn, 3) << "resistors outside the tight rows";
}

// With the insert re-wired, the moved pins sit on the terminated insert net and the board still solves.
TEST(W85BoardCheck, RewiredBoardSolves) {
    const Circuit& c = test_tools::jfet_board_circuit();
    ModelParams p = build_w85_params(false);
    set_w85_rewire(p, true);
    const auto op = operating_point_ladder(c, p, std::nullopt);
    ASSERT_TRUE(op) << op.error();
    // The termination holds the insert net at 0 V within 1 µV.
    EXPECT_NEAR(op->voltages.at(std::string(w85_rewire_net())), 0.0, 1e-6) << "the insert net is held by its termination";
    const auto normal = operating_point_ladder(c, build_w85_params(false), std::nullopt);
    ASSERT_TRUE(normal);
    // The second stage's drain must stay within 50 mV of the normal board's value.
    EXPECT_NEAR(op->voltages.at("D2"), normal->voltages.at("D2"), 0.05) << "the second stage keeps its bias";
}

}  // namespace
}  // namespace solver::board
