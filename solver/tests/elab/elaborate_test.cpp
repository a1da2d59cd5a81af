// Elaboration behaviour beyond the golden board: sources, overrides, lists, value types, noise.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixture_board.hpp"
#include "reference_hash.hpp"
#include "solver/board/part_names.hpp"
#include "solver/elab_context.hpp"
#include "solver/elaborate.hpp"

namespace solver {
namespace {

using namespace solver::board;
using testing::FixtureBoard;

// Converts elements to text, so whole lists compare in one `EXPECT_EQ`.
std::vector<std::string> texts(const std::vector<Element>& elements) {
    std::vector<std::string> out;
    for (const Element& e : elements) out.push_back(element_text(e));
    return out;
}

// On failure, the error is recorded and an empty `Elaboration` is returned, so the calling test
// can still run its remaining checks.
Elaboration run(const Circuit& c, const ModelParams& p, bool transient = true) {
    auto e = elaborate(c, p, transient);
    EXPECT_TRUE(e) << (e ? "" : e.error());
    return e ? std::move(*e) : Elaboration{};
}

// A record with no supplies or inputs, so only component elements appear.
ModelParams bare() {
    // Only the supplies are cleared; the other fields keep their defaults.
    ModelParams p;
    p.supplies.clear();
    return p;
}

TEST(Elaborate, EmptyNetlistGivesOnlySources) {
    const Circuit c = FixtureBoard{}.net("VCC").net("IN").net("X").circuit();  // nodes IN 1, VCC 2, X 3
    ModelParams p;
    // NOPE is not a net of this board, so its supply is dropped without an error.
    p.supplies = {{"VCC", 12.0}, {"NOPE", 5.0}};
    p.input1_net = "IN";
    p.input2_net = "NOPE";
    // At 100 Ω, 0.5 V becomes the Norton current 0.5 × 0.01 = 0.005 A.
    p.input1_volts = 0.5;
    // X takes the only listed resistance, 20 Ω (conductance 0.05), and NOPE is skipped. IN appears
    // a second time with the default 100 Ω, so a net already used as input 1 gets a second,
    // duplicate pair.
    p.extra_inputs = {"X", "NOPE", "IN"};
    p.extra_input_resistances = {20.0};
    EXPECT_EQ(texts(run(c, p, false).elements),
              (std::vector<std::string>{"R { a: 2, b: 0, g: 10.0 }", "Isrc { a: 2, b: 0, i: 120.0 }",
                                        "R { a: 1, b: 0, g: 0.01 }", "Isrc { a: 1, b: 0, i: 0.005 }",
                                        "R { a: 3, b: 0, g: 0.05 }", "Isrc { a: 3, b: 0, i: 0.0 }",
                                        "R { a: 1, b: 0, g: 0.01 }", "Isrc { a: 1, b: 0, i: 0.0 }"}));
    // The transient form drops the input current sources but keeps the supply's.
    EXPECT_EQ(texts(run(c, p, true).elements),
              (std::vector<std::string>{"R { a: 2, b: 0, g: 10.0 }", "Isrc { a: 2, b: 0, i: 120.0 }",
                                        "R { a: 1, b: 0, g: 0.01 }", "R { a: 3, b: 0, g: 0.05 }",
                                        "R { a: 1, b: 0, g: 0.01 }"}));
    // With supplies off and no extra inputs, only input 1's resistor is left.
    p.supplies_on = false;
    p.extra_inputs.clear();
    EXPECT_EQ(texts(run(c, p, true).elements), (std::vector<std::string>{"R { a: 1, b: 0, g: 0.01 }"}));
    // With no nets, nothing in the default record resolves, so the list is empty.
    EXPECT_TRUE(run(FixtureBoard{}.circuit(), ModelParams{}, true).elements.empty());
}

TEST(Elaborate, PinRemapRedirectsAndUnresolves) {
    const Circuit c = FixtureBoard{}
                          .comp("R1", "1k", kPartResistor, {{"1", "A"}, {"2", "B"}})
                          .comp("R2", "1k", kPartResistor, {{"1", "A"}, {"2", "B"}})
                          .net("C")
                          .circuit();  // A 1, B 2, C 3
    ModelParams p = bare();
    // R1 ends up on C, so of the two R1.2 entries the first takes effect. R2's remap targets a net
    // that does not exist, which drops R2 entirely instead of leaving it on its board net.
    p.pin_remap = {{"R1.2", "C"}, {"R1.2", "A"}, {"R2.1", "GONE"}};
    EXPECT_EQ(texts(run(c, p).elements), (std::vector<std::string>{"R { a: 1, b: 3, g: 0.001 }"}));
}

TEST(Elaborate, OverridesReplaceParsedValues) {
    const Circuit c = FixtureBoard{}
                          .comp("R1", "bad", kPartResistor, {{"1", "A"}, {"2", "GND"}})
                          .comp("RV1", "10k", kPartPot, {{"1", "A"}, {"2", "B"}, {"3", "GND"}})
                          .comp("C1", "bad", kPartCapacitor, {{"1", "A"}, {"2", "GND"}})
                          .comp("L1", "bad", kPartInductor, {{"1", "A"}, {"2", "B"}})
                          .comp("L2", "", kPartInductorRs2, {{"1", "A"}, {"2", "B"}})
                          .comp("L3", "", kPartInductorRs1, {{"1", "A"}, {"2", "B"}})
                          .circuit();  // A 1, B 2, L1_xl 3, L2_xl 4, L2_e 5, L3_xl 6, L3_m 7
    ModelParams p = bare();
    // The overrides replace the unreadable "bad" texts. R1's 2000 Ω gives 0.0005. RV1's track
    // becomes 1000 Ω. L2's value becomes an 8 Ω winding, giving 0.125.
    p.value_overrides = {{"R1", 2000.0}, {"RV1", 1000.0}, {"L2", 8.0}};
    p.capacitance_overrides = {{"C1", 1e-6}};
    // L1's 0 H and L3's −1 H both give a 1 mΩ short across the winding plus a 1 Ω tie from the
    // inner node to ground. L2's 2 H becomes the capacitance 2e-6 at its inner node 4.
    p.inductance_overrides = {{"L1", 0.0}, {"L2", 2.0}, {"L3", -1.0}};
    p.pot_positions = {{"RV1", 0.0}};
    const Elaboration e = run(c, p);
    // RV1's lower leg is 1000 × (1 − 1e-6) Ω, giving the conductance 0.001000001000001.
    EXPECT_EQ(texts(e.elements), (std::vector<std::string>{
                                     "R { a: 1, b: 0, g: 0.0005 }",
                                     "R { a: 1, b: 2, g: 1000.0 }",  // position 0 raised to 1e-6: 1 mΩ
                                     "R { a: 2, b: 0, g: 0.001000001000001 }",
                                     "R { a: 1, b: 2, g: 1000.0 }",     // L1 of 0 H: 1 mΩ short
                                     "R { a: 3, b: 0, g: 1.0 }",        // and its inner node tied down
                                     "Gyr { a: 5, b: 1, c: 4, d: 0, g: 0.001 }",
                                     "R { a: 5, b: 2, g: 0.125 }",
                                     "R { a: 1, b: 7, g: 0.04 }",
                                     "R { a: 7, b: 2, g: 1000.0 }",
                                     "R { a: 6, b: 0, g: 1.0 }",
                                 }));
    // Only C1 and L2 contribute capacitors; the shorted L1 and L3 add none.
    ASSERT_EQ(e.capacitors.size(), 2u);
    EXPECT_EQ(e.capacitors[0].c, 1e-6);
    EXPECT_EQ(e.capacitors[1].a, 4u);
    EXPECT_EQ(e.capacitors[1].c, 2.0 * 0.001 * 0.001);
}

// With no positions given, the pot sits at 0.5, splitting 10k into 5k and 5k (0.0002 each). SW1
// off adds nothing, and SW2 by default joins pins 2 and 3 through 0.1 Ω.
TEST(Elaborate, PotentiometerAndSwitchPositions) {
    const Circuit c = FixtureBoard{}
                          .comp("RV1", "10k", kPartPot, {{"1", "A"}, {"2", "B"}, {"3", "C"}})
                          .comp("SW1", "", kPartSwitchSpst, {{"1", "A"}, {"2", "B"}})
                          .comp("SW2", "", kPartSwitchSpdt, {{"1", "A"}, {"2", "B"}, {"3", "C"}})
                          .circuit();  // A 1, B 2, C 3
    ModelParams p = bare();
    std::vector<std::string> half = texts(run(c, p).elements);
    EXPECT_EQ(half, (std::vector<std::string>{"R { a: 1, b: 2, g: 0.0002 }", "R { a: 2, b: 3, g: 0.0002 }",
                                              "R { a: 2, b: 3, g: 10.0 }"}));
    // A position of 1.0 is clamped to 0.999999, as the expected conductances below show.
    p.pot_positions = {{"RV1", 1.0}};
    // Closed, SW1 joins pins 1 and 2, and SW2 switches over to join pin 2 to pin 1. They are
    // elements 2 and 3 after the two pot legs.
    p.switch_states = {{"SW1", true}, {"SW2", true}};
    const Elaboration e = run(c, p);
    EXPECT_EQ(std::get<R>(e.elements[0]).g, 1.0 / (10000.0 * 1.0 * 0.999999));
    EXPECT_EQ(std::get<R>(e.elements[1]).g, 1.0 / (10000.0 * 1.0 * (1.0 - 0.999999)));
    EXPECT_EQ(element_text(e.elements[2]), "R { a: 1, b: 2, g: 10.0 }");
    EXPECT_EQ(element_text(e.elements[3]), "R { a: 2, b: 1, g: 10.0 }");
}

TEST(Elaborate, ValueTypesChooseLaws) {
    struct Case {
        std::string_view part;
        std::string_view value;
        std::string text;
    };
    // A value text the class does not know falls back to the class default. This covers an empty
    // text, an unrecognised part number and another class's type constant. Zener and LED types
    // also select their own saturation current and breakdown values.
    const Case cases[] = {
        {kPartDiode, kValueDiodeTypeA, "Diode { a: 2, k: 1, is_: 1e-9, n: 1.9, vz: None }"},
        {kPartDiode, kValueDiodeTypeC, "Diode { a: 2, k: 1, is_: 1e-9, n: 1.9, vz: None }"},
        {kPartDiode, kValueDiodeTypeB, "Diode { a: 2, k: 1, is_: 2e-6, n: 1.3, vz: None }"},
        {kPartDiode, "", "Diode { a: 2, k: 1, is_: 2.5e-9, n: 1.75, vz: None }"},
        {kPartDiode, "1n4148", "Diode { a: 2, k: 1, is_: 2.5e-9, n: 1.75, vz: None }"},
        {kPartDiode, kValueDiodeSeriesRs, "DiodeRs { a: 2, k: 1, is_: 2.5e-9, n: 1.75, rs: 20.0 }"},
        {kPartZener, "", "Diode { a: 2, k: 1, is_: 1e-9, n: 1.7, vz: Some(15.7) }"},
        {kPartZener, kValueZener11, "Diode { a: 2, k: 1, is_: 1e-9, n: 1.7, vz: Some(11.221) }"},
        {kPartLed, "", "Diode { a: 2, k: 1, is_: 1e-20, n: 2.0, vz: None }"},
        {kPartLed, kValueLedTypeA, "Diode { a: 2, k: 1, is_: 2.7e-16, n: 2.0, vz: None }"},
        {kPartLed, kValueLedTypeB, "Diode { a: 2, k: 1, is_: 1.2e-27, n: 2.0, vz: None }"},
        {kPartDiode, kValueLedTypeA, "Diode { a: 2, k: 1, is_: 2.5e-9, n: 1.75, vz: None }"},  // another class's type
    };
    for (const Case& x : cases) {
        // Pin 2 is the anode and pin 1 the cathode, as the a: 2, k: 1 in every expected line
        // shows.
        const Circuit c = FixtureBoard{}.comp("D1", x.value, x.part, {{"1", "K"}, {"2", "KA"}}).circuit();  // K 1, KA 2
        const Elaboration e = run(c, bare());
        ASSERT_EQ(e.elements.size(), 1u) << x.value;
        EXPECT_EQ(element_text(e.elements[0]), x.text) << x.part << " " << x.value;
    }
    // The winding type of the pin-2 inductor.
    for (const auto& [value, ohms, henries] : {std::tuple{kValueInductorRs2Small, 5.0, 0.012},
                                                std::tuple{std::string_view("12 mH"), 25.0, 0.1}}) {
        const Circuit c = FixtureBoard{}.comp("L1", value, kPartInductorRs2, {{"1", "A"}, {"2", "B"}}).circuit();
        const Elaboration e = run(c, bare());
        ASSERT_EQ(e.elements.size(), 2u);
        EXPECT_EQ(std::get<R>(e.elements[1]).g, 1.0 / ohms) << value;
        EXPECT_EQ(e.capacitors.at(0).c, henries * 0.001 * 0.001) << value;
    }
}

TEST(Elaborate, DrawsDependOnReferenceAndSeed) {
    const Circuit c = FixtureBoard{}
                          .comp("D1", kValueDiodeSeriesRs, kPartDiode, {{"1", "A"}, {"2", "B"}})
                          .comp("D2", kValueDiodeSeriesRs, kPartDiode, {{"1", "A"}, {"2", "B"}})
                          .circuit();
    ModelParams p = bare();
    p.diode_is_spread = 0.1;
    p.diode_rs = 0.66;
    p.seed = 3;
    const Elaboration e = run(c, p);
    for (std::size_t i = 0; i < 2; ++i) {
        // The draw u in [0, 1) is keyed by the mixed seed and the reference, so each diode gets
        // its own value. The formula scales the base 4.1e-9 by 1 + (2u − 1) × 0.1, that is within
        // ±10%.
        const double u = testing::reference_uniform(testing::reference_mixed(3), i == 0 ? "D1" : "D2");
        EXPECT_EQ(std::get<DiodeRs>(e.elements[i]).is_, (1.0 + (2.0 * u - 1.0) * 0.1) * 4.1e-9);
        // The spread changes the saturation current only; n stays 1.93.
        EXPECT_EQ(std::get<DiodeRs>(e.elements[i]).n, 1.93);
    }
    EXPECT_NE(std::get<DiodeRs>(e.elements[0]).is_, std::get<DiodeRs>(e.elements[1]).is_);
    // A second run with the same seed reproduces the same draws.
    EXPECT_EQ(texts(run(c, p).elements), texts(e.elements));
}

TEST(Elaborate, SpreadScalesResistorsPotsAndCapacitorsOnly) {
    const Circuit c = FixtureBoard{}
                          .comp("R1", "10k", kPartResistor, {{"1", "A"}, {"2", "GND"}})
                          .comp("RV1", "10k", kPartPot, {{"1", "A"}, {"2", "B"}, {"3", "GND"}})
                          .comp("C1", "1n", kPartCapacitor, {{"1", "A"}, {"2", "GND"}})
                          .comp("L1", "1m", kPartInductor, {{"1", "A"}, {"2", "B"}})
                          .circuit();
    // Each row gives a reference and its lower and upper relative bounds.
    const std::vector<ToleranceRow> rows = {{"R1", -0.05, 0.05}, {"RV1", -0.2, 0.2}, {"C1", -0.1, 0.1},
                                            {"L1", -0.3, 0.3}};
    ModelParams p = bare();
    p.spread_on = true;
    p.seed = 9;
    // The span points into `rows`, which stays alive for the rest of the test.
    p.tolerance_table = std::span<const ToleranceRow>(rows);
    p.pot_positions = {{"RV1", 0.3}};
    const double s_r = testing::reference_factor(9, "R1", -0.05, 0.05);
    const double s_v = testing::reference_factor(9, "RV1", -0.2, 0.2);
    const double s_c = testing::reference_factor(9, "C1", -0.1, 0.1);
    const Elaboration e = run(c, p);
    EXPECT_EQ(std::get<R>(e.elements[0]).g, 1.0 / (10000.0 * s_r));
    // The pot's factor scales the whole track before the 0.3 / 0.7 split.
    EXPECT_EQ(std::get<R>(e.elements[1]).g, 1.0 / (10000.0 * s_v * 0.3));
    EXPECT_EQ(std::get<R>(e.elements[2]).g, 1.0 / (10000.0 * s_v * (1.0 - 0.3)));
    EXPECT_EQ(e.capacitors.at(0).c, 1e-9 * s_c);
    EXPECT_EQ(e.capacitors.at(1).c, 1e-3 * 0.001 * 0.001);  // inductors are not spread
}

TEST(Elaborate, TransistorsFollowersAndArrays) {
    const Circuit c = FixtureBoard{}
                          .comp("Q1", "", kPartBjtRow7, {{"1", "C"}, {"2", "B"}, {"3", "E"}})
                          .comp("Q2", "", kPartBjtRow5, {{"1", "C"}, {"2", "B"}})
                          .comp("M1", "", kPartPmosArray,
                                {{"7", "S"}, {"1", "B"}, {"14", "C"}, {"2", "B"}, {"13", "C"}, {"3", "B"}, {"4", "B"},
                                 {"11", "C"}, {"5", "B"}, {"10", "C"}, {"6", "B"}, {"9", "C"}})
                          .comp("M2", "", kPartPmosArray, {{"1", "B"}, {"14", "C"}})
                          .circuit();  // B 1, C 2, E 3, S 4
    ModelParams p = bare();
    p.followers = {"Q1"};
    const Elaboration e = run(c, p);
    // In M1 the array's gate/drain pairs (1, 14), (2, 13), (4, 11), (5, 10) and (6, 9) each give a
    // Pmos with source pin 7.
    ASSERT_EQ(e.elements.size(), 6u);  // Q2 lacks its emitter, M1 pin 12 open, M2 pin 7 open
    EXPECT_EQ(element_text(e.elements[0]),
              "Bjt { c: 2, b: 1, e: 3, is_: 1.25e-12, nf: 1.25, bf: 290.0, br: 5.0, npn: false, nq: 0.0, xc: 0.0, "
              "xb: 0.0, lin: Some((NaN, NaN)) }");
    for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(element_text(e.elements[i]), "Pmos { d: 2, g: 1, s: 4, kp: 0.00042, vt: -1.0, lambda: 0.01 }");
    p.followers.clear();
    EXPECT_FALSE(std::get<Bjt>(run(c, p).elements[0]).lin.has_value());
}

// Of the four sections, those with outputs on pins 1, 8 and 14 are wired. Pin 7 is left open, so
// that unit yields nothing and there are three OpAmp elements.
TEST(Elaborate, GenericOpAmpsSingleStageModel) {
    const Circuit c = FixtureBoard{}
                          .comp("U1", "", kPartOpAmpQuad,
                                {{"3", "I"}, {"2", "O1"}, {"1", "O1"}, {"5", "I"}, {"6", "O2"}, {"10", "I"}, {"9", "O3"},
                                 {"8", "O3"}, {"12", "I"}, {"13", "O4"}, {"14", "O4"}})
                          .circuit();  // I 1, O1 2, O2 3, O3 4, O4 5
    ModelParams p = bare();
    p.opamp_gain = 1234.0;
    EXPECT_EQ(texts(run(c, p).elements),
              (std::vector<std::string>{"OpAmp { p: 1, m: 2, o: 2, gain: 1234.0, vmax: 13.0, gout: 0.01 }",
                                        "OpAmp { p: 1, m: 4, o: 4, gain: 1234.0, vmax: 13.0, gout: 0.01 }",
                                        "OpAmp { p: 1, m: 5, o: 5, gain: 1234.0, vmax: 13.0, gout: 0.01 }"}));
    p.two_stage_opamps = true;
    const Elaboration e = run(c, p);
    // In two-stage form, each unit gives an OpAmp2 plus a resistor to ground from its inner node.
    // The transient form adds one capacitor per unit, and the DC form none.
    EXPECT_EQ(e.elements.size(), 6u);
    EXPECT_EQ(e.capacitors.size(), 3u);
    EXPECT_TRUE(run(c, p, false).capacitors.empty());
}

TEST(Elaborate, NoiseSources) {
    const Circuit c = FixtureBoard{}
                          .comp("R1", "1k", kPartResistor, {{"1", "A"}, {"2", "B"}})
                          .comp("RV1", "2k", kPartPot, {{"1", "A"}, {"2", "B"}, {"3", "GND"}})
                          .comp("Q1", "", kPartBjtRow1, {{"1", "A"}, {"2", "B"}, {"3", "GND"}})
                          .comp("J1", "", kPartJfetB, {{"1", "A"}, {"2", "B"}, {"3", "GND"}})
                          .comp("U1", "", kPartOpAmpT3C, {{"3", "A"}, {"2", "B"}, {"1", "B"}})
                          .comp("U2", "", kPartOpAmpDual, {{"3", "A"}, {"2", "B"}, {"1", "B"}})
                          .comp("U3", "", kPartOpAmpModule, {{"5", "A"}, {"4", "B"}, {"10", "B"}, {"12", "M"}})
                          .comp("C1", "1n", kPartCapacitor, {{"1", "M"}})
                          .circuit();  // A 1, B 2, M 3
    ModelParams p = bare();
    p.noise_on = true;
    p.two_stage_opamps = true;
    // R1 is listed twice, and the expected 1e-21 shows the first entry is the one used.
    p.flicker_noise = {{"Q1", 3e-20}, {"R1", 1e-21}, {"R1", 5.0}};
    const Elaboration e = run(c, p);
    // 4kT at 300 K: 4 × 1.380649e-23 × 300.
    const double four_kt = 1.6567788e-20;
    // Noise adds five elements to the twelve seen with noise off. These are R1's thermal source at
    // index 1 and flicker source at 2, one thermal source per pot leg at 5 and 6, and Q1's flicker
    // source at 8.
    ASSERT_EQ(e.elements.size(), 17u);
    EXPECT_EQ(element_text(e.elements[1]), element_text(Noise{1, 2, four_kt / 1000.0, 0.0}));
    EXPECT_EQ(std::get<Noise1f>(e.elements[2]).amp2, 1e-21);
    // Each pot leg gets 4kT/R for its own half of the 2k track, here 1k each at the default
    // position.
    EXPECT_EQ(std::get<Noise>(e.elements[5]).s2, four_kt / (2000.0 * 0.5));
    EXPECT_EQ(std::get<Noise>(e.elements[6]).s2, four_kt / (2000.0 * (1.0 - 0.5)));
    // The value 3.204353268e-19 is 2q, the shot-noise factor, with q = 1.602176634e-19 C.
    EXPECT_EQ(std::get<Bjt>(e.elements[7]).nq, 3.204353268e-19);
    const auto& flicker = std::get<Noise1f>(e.elements[8]);
    // Q1's flicker source runs from its base (node 2) to ground.
    EXPECT_EQ(flicker.a, 2u);
    EXPECT_EQ(flicker.b, 0u);
    EXPECT_EQ(flicker.amp2, 3e-20);
    EXPECT_EQ(std::get<Njfet>(e.elements[9]).nb, four_kt);
    // The op-amp voltage-noise densities differ by part.
    EXPECT_EQ(std::get<OpAmp2>(e.elements[10]).vn2, 2.025e-15);
    EXPECT_EQ(std::get<OpAmp2>(e.elements[12]).vn2, 1.225e-15);
    EXPECT_EQ(std::get<OpAmp2>(e.elements[14]).vn2, 1e-16);
    p.noise_on = false;
    EXPECT_EQ(run(c, p).elements.size(), 12u);
}

TEST(ElabContext, DerivedValuesAndClamps) {
    ModelParams p;
    p.opamp_gain = 100000.0;
    p.crossover_width = 1e-4;
    p.crossover_depth = -0.5;
    p.diode_rs = 5.0;
    ElabContext c = make_elab_context(p);
    // At a gain of 100000, `gain_ramp` is 0.5, and at 400000 it is 1.0.
    EXPECT_EQ(c.gain_ramp, 0.5);
    EXPECT_EQ(c.module_dc_gain, 22500.0);
    // The gain of 100000 is capped at 300, while 250 below passes unchanged.
    EXPECT_EQ(c.capped_gain, 300.0);
    EXPECT_EQ(c.crossover_width, 1e-4);
    // A negative depth clamps to 0, and 2.0 clamps to 0.95. A zero width is replaced by 1e-4.
    EXPECT_EQ(c.crossover_depth, 0.0);
    // A series resistance of 5.0 Ω selects a saturation current of 2.5e-9 and n of 1.75, while
    // 4.99 Ω gives 4.1e-9.
    EXPECT_EQ(c.diode_rs_is0, 2.5e-9);
    EXPECT_EQ(c.diode_rs_n, 1.75);
    // Noise is left off in this record, so `four_kt` is 0.
    EXPECT_EQ(c.four_kt, 0.0);
    p.opamp_gain = 250.0;
    p.crossover_width = 0.0;
    p.crossover_depth = 2.0;
    p.diode_rs = 4.99;
    c = make_elab_context(p);
    EXPECT_EQ(c.capped_gain, 250.0);
    EXPECT_EQ(c.crossover_width, 1e-4);
    EXPECT_EQ(c.crossover_depth, 0.95);
    EXPECT_EQ(c.diode_rs_is0, 4.1e-9);
    // The context's mixed seed matches the reference mixing of the record's seed.
    EXPECT_EQ(c.mixed_seed, testing::reference_mixed(p.seed));
    p.opamp_gain = 400000.0;
    EXPECT_EQ(make_elab_context(p).gain_ramp, 1.0);
}

}  // namespace
}  // namespace solver
