// Every error text of the elaboration, each provoked by a small board.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "fixture_board.hpp"
#include "solver/board/part_names.hpp"
#include "solver/elaborate.hpp"

namespace solver {
namespace {

using namespace solver::board;
using testing::FixtureBoard;

// `setup` runs after numbering and may change both the record and the numbered circuit, for
// example erasing an inner node. `transient` selects the form, and `message` must match the error
// text exactly.
struct ErrorCase {
    const char* name;
    FixtureBoard board;
    std::function<void(ModelParams&, Circuit&)> setup;
    bool transient;
    std::string message;
};

// Builds a board holding a single component.
FixtureBoard one(std::string_view ref, std::string_view value, std::string_view part, FixtureBoard::Pins pins) {
    FixtureBoard b;
    b.comp(ref, value, part, pins);
    return b;
}

// Leaves the record and circuit at their defaults.
const auto kNothing = [](ModelParams&, Circuit&) {};
// Makes generic op-amps elaborate as two-stage units, the form that needs inner nodes.
const auto kTwoStage = [](ModelParams& p, Circuit&) { p.two_stage_opamps = true; };

// The error text names the reference and quotes the component's value text verbatim, including
// leading and inner spaces. When an override supplies the bad number, the quoted text is still the
// board's own value, as with R4 and L4.
std::vector<ErrorCase> error_cases() {
    const FixtureBoard::Pins two{{"1", "A"}, {"2", "B"}};
    const FixtureBoard::Pins three{{"1", "A"}, {"2", "B"}, {"3", "C"}};
    // Several cases pin down check order. L8 fails on its value before the missing inner node is
    // looked up. Both compensated parts report the missing capacitor even with no pins connected.
    // A value that parses but is 0, infinite, NaN or too small for a finite reciprocal is rejected
    // like unreadable text. A compensation capacitor's own reference is named when its value is
    // bad.
    std::vector<ErrorCase> cases = {
        // Value texts that do not read.
        {"resistor with a point beside the unit", one("R1", "1.5k", kPartResistor, two), kNothing, true,
         "R1: hodnota '1.5k'"},
        {"resistor quotes the whole text", one("R1", " 1.5k /1%", kPartResistor, two), kNothing, false,
         "R1: hodnota ' 1.5k /1%'"},
        {"potentiometer", one("RV1", "10kA", kPartPot, three), kNothing, true, "RV1: hodnota '10kA'"},
        {"capacitor, transient form", one("C1", "4.7u", kPartCapacitor, two), kNothing, true, "C1: hodnota '4.7u'"},
        {"inductor", one("L1", "10mH", kPartInductor, two), kNothing, false, "L1: hodnota '10mH'"},
        // Values that read but would poison every solve.
        {"0 Ω resistor", one("R2", "0", kPartResistor, two), kNothing, true, "R2: hodnota '0'"},
        {"0R resistor", one("R2", "0R", kPartResistor, two), kNothing, false, "R2: hodnota '0R'"},
        {"infinite resistor", one("R3", "inf", kPartResistor, two), kNothing, true, "R3: hodnota 'inf'"},
        {"NaN resistor", one("R3", "NaN", kPartResistor, two), kNothing, true, "R3: hodnota 'NaN'"},
        {"resistor too small for a finite conductance", one("R3", "1e-320", kPartResistor, two), kNothing, true,
         "R3: hodnota '1e-320'"},
        {"resistor override of 0 Ω", one("R4", "10k", kPartResistor, two),
         [](ModelParams& p, Circuit&) { p.value_overrides["R4"] = 0.0; }, true, "R4: hodnota '10k'"},
        {"0 Ω potentiometer track", one("RV2", "0", kPartPot, three), kNothing, true, "RV2: hodnota '0'"},
        {"NaN capacitor", one("C2", "nan", kPartCapacitor, two), kNothing, true, "C2: hodnota 'nan'"},
        {"infinite capacitor", one("C2", "-Infinity", kPartCapacitor, two), kNothing, true,
         "C2: hodnota '-Infinity'"},
        {"infinite inductor", one("L2", "1e999", kPartInductor, two), kNothing, true, "L2: hodnota '1e999'"},
        {"NaN inductor", one("L2", "nan", kPartInductor, two), kNothing, false, "L2: hodnota 'nan'"},
        {"infinite winding inductance", one("L3", "", kPartInductorRs2, two),
         [](ModelParams& p, Circuit&) { p.inductance_overrides["L3"] = std::numeric_limits<double>::infinity(); }, true, "L3: hodnota ''"},
        {"0 Ω winding", one("L4", "x", kPartInductorRs1, two),
         [](ModelParams& p, Circuit&) { p.value_overrides["L4"] = 0.0; }, true, "L4: hodnota 'x'"},
        // Inner nodes.
        {"value read before the inner node", one("L8", "10mH", kPartInductor, two),
         [](ModelParams&, Circuit& c) { c.nodes.erase("L8_xl"); }, true, "L8: hodnota '10mH'"},
        {"inductor without its inner node", one("L5", "1m", kPartInductor, two),
         [](ModelParams&, Circuit& c) { c.nodes.erase("L5_xl"); }, true, "L5: chýba vnútorný uzol"},
        {"pin-2 inductor without _e", one("L6", "", kPartInductorRs2, two),
         [](ModelParams&, Circuit& c) { c.nodes.erase("L6_e"); }, true, "L6: chýba vnútorný uzol"},
        {"pin-1 inductor without _m", one("L7", "", kPartInductorRs1, two),
         [](ModelParams&, Circuit& c) { c.nodes.erase("L7_m"); }, false, "L7: chýba vnútorný uzol"},
        // A unit whose output is connected only through pin_remap has no inner node.
        {"generic unit without inner node", one("U1", "", kPartOpAmpDual, {{"5", "A"}, {"6", "B"}}),
         [](ModelParams& p, Circuit&) {
             // Without the two-stage model, a generic unit needs no inner node and the case would
             // not fail.
             p.two_stage_opamps = true;
             // Numbering saw no pin 7 on any net, so U1_x7 was never created. The remap connects
             // that output afterwards, so elaboration looks for the inner node and reports section
             // 7.
             p.pin_remap = {{"U1.7", "B"}};
         },
         true, "U1: chýba vnútorný uzol sekcie 7"},
        {"typed unit without inner node", one("U2", "", kPartOpAmpT1, {{"3", "A"}, {"2", "B"}, {"6", "B"}}),
         [](ModelParams&, Circuit& c) { c.nodes.erase("U2_x6"); }, true, "U2: chýba vnútorný uzol sekcie 6"},
        {"module unit without inner node",
         FixtureBoard{}
             .comp("U3", "", kPartOpAmpModule, {{"5", "A"}, {"4", "B"}, {"10", "B"}, {"12", "M"}})
             .comp("C9", "100p", kPartCapacitor, {{"1", "M"}, {"2", "GND"}}),
         [](ModelParams&, Circuit& c) { c.nodes.erase("U3_x10"); }, false, "U3: chýba vnútorný uzol sekcie 10"},
        // Compensation.
        {"module without a capacitor on pin 12",
         FixtureBoard{}
             .comp("U4", "", kPartOpAmpModule, {{"5", "A"}, {"4", "B"}, {"10", "B"}, {"9", "M9"}})
             .comp("C8", "100p", kPartCapacitor, {{"1", "M9"}, {"2", "GND"}}),
         kNothing, true, "U4: bez kompenzačného C"},
        {"module's section checked before the pins", one("U4", "", kPartOpAmpModule, {}), kNothing, true,
         "U4: bez kompenzačného C"},
        {"module with a 0 F capacitor",
         FixtureBoard{}
             .comp("U5", "", kPartOpAmpModule, {{"5", "A"}, {"4", "B"}, {"10", "B"}, {"12", "M"}})
             .comp("C7", "0p", kPartCapacitor, {{"1", "M"}, {"2", "GND"}}),
         kNothing, false, "C7: hodnota '0p'"},
        {"module with an infinite capacitor",
         FixtureBoard{}
             .comp("U5", "", kPartOpAmpModule, {{"5", "A"}, {"4", "B"}, {"10", "B"}, {"12", "M"}})
             .comp("C7", "inf", kPartCapacitor, {{"1", "M"}, {"2", "GND"}}),
         kNothing, true, "C7: hodnota 'inf'"},
        // Finite and not zero, yet the transconductance it divides overflows.
        {"module with a denormal capacitor",
         FixtureBoard{}
             .comp("U5", "", kPartOpAmpModule, {{"5", "A"}, {"4", "B"}, {"10", "B"}, {"12", "M"}})
             .comp("C7", "1e-320", kPartCapacitor, {{"1", "M"}, {"2", "GND"}}),
         kNothing, false, "C7: hodnota '1e-320'"},
        {"module with a negative denormal capacitor",
         FixtureBoard{}
             .comp("U5", "", kPartOpAmpModule, {{"5", "A"}, {"4", "B"}, {"10", "B"}, {"12", "M"}})
             .comp("C7", "-1e-320", kPartCapacitor, {{"1", "M"}, {"2", "GND"}}),
         kNothing, true, "C7: hodnota '-1e-320'"},
        {"compensated op-amp without its capacitor", one("U6", "", kPartOpAmpT5, {{"3", "A"}, {"2", "B"}, {"6", "B"}}),
         kNothing, true, "U6: " + std::string(kPartOpAmpT5) + " bez kompenzačného C"},
        {"compensation checked before the pins", one("U6", "", kPartOpAmpT5, {}), kNothing, false,
         "U6: " + std::string(kPartOpAmpT5) + " bez kompenzačného C"},
        {"compensated op-amp with an infinite capacitor",
         FixtureBoard{}
             .comp("U7", "", kPartOpAmpT5, {{"3", "A"}, {"2", "B"}, {"6", "B"}, {"1", "P"}, {"8", "Q"}})
             .comp("C6", "Inf", kPartCapacitor, {{"1", "P"}, {"2", "Q"}}),
         kNothing, true, "C6: hodnota 'Inf'"},
    };
    // A fresh vector is built on each call, so each test run gets its own boards.
    return cases;
}

// Each case numbers its board, applies its setup, elaborates and must fail with exactly the listed
// text. The `ASSERT` stops the whole loop at the first case that unexpectedly succeeds.
TEST(ElaborateErrors, EachTextFromItsFixture) {
    for (ErrorCase& c : error_cases()) {
        Circuit circuit = c.board.circuit();
        ModelParams params;
        // Setup runs after `circuit()`, so erasing a node simulates an inner node that numbering
        // never created.
        c.setup(params, circuit);
        const auto e = elaborate(circuit, params, c.transient);
        ASSERT_FALSE(e) << c.name;
        EXPECT_EQ(e.error(), c.message) << c.name;
    }
}

// The same faults stay silent where the recipe never reaches them.
TEST(ElaborateErrors, SilentWhereNotReached) {
    // Like `ErrorCase`, but there is no message because success is expected.
    struct Quiet {
        const char* name;
        FixtureBoard board;
        std::function<void(ModelParams&, Circuit&)> setup;
        bool transient;
    };
    const FixtureBoard::Pins two{{"1", "A"}, {"2", "B"}};
    // Each entry carries a fault that is never reached. A component with an unconnected pin is
    // skipped before its value is read. Excluded components are not read at all. The DC form does
    // not read capacitor values. An override keeps the text from being parsed. Unknown or empty
    // parts are ignored. 0 H becomes a short rather than an error. A single-stage unit or an open
    // generic output needs no inner node.
    Quiet cases[] = {
        {"unconnected pin before the value", one("R1", "1.5k", kPartResistor, {{"1", "A"}}), kNothing, true},
        {"excluded component", one("R1", "1.5k", kPartResistor, two),
         [](ModelParams& p, Circuit&) { p.excluded_components = {"R1"}; }, true},
        {"capacitor in the DC form", one("C1", "4.7u", kPartCapacitor, two), kNothing, false},
        {"override replaces a bad text", one("R1", "1.5k", kPartResistor, two),
         [](ModelParams& p, Circuit&) { p.value_overrides["R1"] = 1000.0; }, true},
        {"unknown part", one("X1", "nan", "NoSuchPart", two), kNothing, true},
        {"empty part", one("X1", "nan", "", two), kNothing, true},
        {"0 H inductor is a short", one("L1", "0", kPartInductor, two), kNothing, true},
        {"single-stage op-amp needs no inner node", one("U1", "", kPartOpAmpSingleStage, {{"3", "A"}, {"2", "B"}, {"6", "B"}}),
         kTwoStage, true},
        {"generic unit with its output open", one("U1", "", kPartOpAmpDual, {{"5", "A"}, {"6", "B"}}), kTwoStage,
         true},
        {"compensated op-amp's capacitor value unused in the DC form",
         FixtureBoard{}
             .comp("U7", "", kPartOpAmpT5, {{"3", "A"}, {"2", "B"}, {"6", "B"}, {"1", "P"}, {"8", "Q"}})
             .comp("C6", "inf", kPartCapacitor, {{"1", "P"}, {"2", "Q"}}),
         kNothing, false},
    };
    for (Quiet& c : cases) {
        Circuit circuit = c.board.circuit();
        ModelParams params;
        c.setup(params, circuit);
        const auto e = elaborate(circuit, params, c.transient);
        // `error()` is read only on failure, so a passing case prints nothing extra.
        EXPECT_TRUE(e) << c.name << ": " << (e ? "" : e.error());
    }
}

}  // namespace
}  // namespace solver
