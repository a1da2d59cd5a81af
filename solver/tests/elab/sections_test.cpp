// Module sections and compensation pairs found by the netlist scans.
#include <gtest/gtest.h>

#include "fixture_board.hpp"
#include "solver/board/part_names.hpp"
#include "solver/sections.hpp"

namespace solver {
namespace {

using namespace solver::board;
using testing::FixtureBoard;

// U1 uses pins 3, 12, 9 and 10. The expected members are the resistor on pin 3 and the plain
// capacitors on pins 12 and 9. R2 (a resistor on pin 12), C3 (a capacitor on pin 3) and the
// polarised C4 stay out.
TEST(Sections, ModuleAbsorbsItsNetwork) {
    const Circuit c = FixtureBoard{}
                          .comp("U1", "", kPartOpAmpModule, {{"3", "N3"}, {"12", "N12"}, {"9", "N9"}, {"10", "OUT"}})
                          .comp("R1", "10k", kPartResistor, {{"1", "OUT"}, {"2", "N3"}})      // on pin 3
                          .comp("R2", "10k", kPartResistor, {{"1", "N12"}, {"2", "GND"}})     // resistor on pin 12
                          .comp("C1", "100p", kPartCapacitor, {{"1", "N12"}, {"2", "GND"}})   // on pin 12
                          .comp("C2", "47p", kPartCapacitor, {{"1", "GND"}, {"2", "N9"}})     // on pin 9
                          .comp("C3", "220p", kPartCapacitor, {{"1", "N3"}, {"2", "GND"}})    // capacitor on pin 3
                          .comp("C4", "1u", kPartCapacitorPolarised, {{"1", "N12"}, {"2", "GND"}})
                          .comp("C5", "150p", kPartCapacitor, {{"2", "N12"}})                 // last on pin 12
                          .circuit();
    const auto sections = collect_sections(c);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].owner, "U1");
    // Members come out in netlist order.
    EXPECT_EQ(sections[0].members, (std::vector<std::string>{"R1", "C1", "C2", "C5"}));
    // The section capacitance is the value of the last capacitor on pin 12 (C5, 150p), not the sum
    // of C1 and C5. It is written as 1e-12 * 150.0 so the exact comparison matches the parsed
    // "150p".
    EXPECT_EQ(sections[0].c, 1e-12 * 150.0);
    EXPECT_EQ(sections[0].c_ref, "C5");
}

// C2's "100pF" is not a readable value. As the last capacitor on pin 12 it decides, so no section
// is formed even though C1 before it is readable.
TEST(Sections, LastCapacitorOnPin12Decides) {
    const Circuit c = FixtureBoard{}
                          .comp("U1", "", kPartOpAmpModule, {{"12", "N12"}})
                          .comp("C1", "100p", kPartCapacitor, {{"1", "N12"}, {"2", "GND"}})
                          .comp("C2", "100pF", kPartCapacitor, {{"1", "N12"}, {"2", "GND"}})
                          .circuit();
    EXPECT_TRUE(collect_sections(c).empty());
}

// Parts on pins 9 and 3 alone form no section: pin 12 is required.
TEST(Sections, NoPin12NoSection) {
    const Circuit c = FixtureBoard{}
                          .comp("U1", "", kPartOpAmpModule, {{"9", "N9"}, {"3", "N3"}})
                          .comp("C1", "100p", kPartCapacitor, {{"1", "N9"}, {"2", "GND"}})
                          .comp("R1", "1k", kPartResistor, {{"1", "N3"}, {"2", "GND"}})
                          .circuit();
    EXPECT_TRUE(collect_sections(c).empty());
}

// Sections follow netlist order (U2 before U1), not reference order. Each module takes the
// capacitor on its own pin-12 net.
TEST(Sections, TwoModulesInNetlistOrder) {
    const Circuit c = FixtureBoard{}
                          .comp("U2", "", kPartOpAmpModule, {{"12", "B"}})
                          .comp("U1", "", kPartOpAmpModule, {{"12", "A"}})
                          .comp("C1", "1n", kPartCapacitor, {{"1", "A"}})
                          .comp("C2", "2n", kPartCapacitor, {{"1", "B"}})
                          .circuit();
    const auto sections = collect_sections(c);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].owner, "U2");
    EXPECT_EQ(sections[0].c, 2e-9);
    EXPECT_EQ(sections[1].owner, "U1");
    EXPECT_EQ(sections[1].c, 1e-9);
}

// A pair needs a plain "C" part with a readable value joining pin 1 and pin 8 of the same op-amp,
// in either orientation. C2, C3 and C5 are rejected for their value, type and second net. U2,
// whose pin 8 is open, gets no pair, though its pin 1 shares P1 with C1 and C4.
TEST(CompensationPairs, EitherOrientationReadableValuesOnly) {
    const Circuit c = FixtureBoard{}
                          .comp("U1", "", kPartOpAmpT5, {{"1", "P1"}, {"8", "P8"}, {"3", "IN"}})
                          .comp("C1", "30p", kPartCapacitor, {{"1", "P8"}, {"2", "P1"}})       // swapped
                          .comp("C2", "30pF", kPartCapacitor, {{"1", "P1"}, {"2", "P8"}})      // unreadable
                          .comp("C3", "30p", kPartCapacitorPolarised, {{"1", "P1"}, {"2", "P8"}})  // not "C"
                          .comp("C4", "20p", kPartCapacitor, {{"1", "P1"}, {"2", "P8"}})
                          .comp("C5", "10p", kPartCapacitor, {{"1", "P1"}, {"2", "IN"}})
                          .comp("U2", "", kPartOpAmpT5, {{"1", "P1"}})                         // pin 8 open
                          .circuit();
    const auto pairs = pair_compensation_caps(c);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].opamp, "U1");
    EXPECT_EQ(pairs[0].cap, "C1");
    EXPECT_EQ(pairs[0].c, 1e-12 * 30.0);
    EXPECT_EQ(pairs[1].cap, "C4");
}

// pin_net gives nullopt for a pin with no net. resolve_named_value maps "ref.pin" to its net and
// looks the net up in the map; either step failing gives nullopt.
TEST(PinLookups, NetAndNamedValue) {
    const Circuit c = FixtureBoard{}.comp("R1", "1k", kPartResistor, {{"1", "A"}}).circuit();
    EXPECT_EQ(pin_net(c, c.netlist.components[0], "1"), std::optional<std::string>("A"));
    EXPECT_EQ(pin_net(c, c.netlist.components[0], "2"), std::nullopt);
    const std::unordered_map<std::string, double> values{{"A", 2.5}};
    EXPECT_EQ(resolve_named_value(c, values, "R1.1"), 2.5);
    EXPECT_EQ(resolve_named_value(c, values, "R1.2"), std::nullopt);
    EXPECT_EQ(resolve_named_value(c, {}, "R1.1"), std::nullopt);
}

}  // namespace
}  // namespace solver
