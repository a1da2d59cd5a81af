// The all-classes board elaborated in both forms, compared line by line with golden lists.
//
// Node numbers: GND 0, COMP_A 1, COMP_B 2, IN 3, MNET12 4, MNET3 5, MNET9 6,
// N1 7, N10 8, N2 9, N3 10, N4 11, N5 12, N6 13, N7 14, N8 15, N9 16,
// OUT1 17 … OUT5 21, VCC 22, VEE 23; op-amp inner nodes U2_x1 24, U3_x6 25,
// U4_x6 26, U5_x10 27; inductor inner nodes L1_xl 28, L2_xl 29, L2_e 30,
// L3_xl 31, L3_m 32. The op-amp offsets are the seed-0 draws (checked
// against their own transcription in the op-amp tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "all_classes_fixture.hpp"
#include "solver/elaborate.hpp"
#include "solver/number_text.hpp"

namespace solver {
namespace {

// Component elements appear in component order, then the supply Norton pairs, then each resolved
// input as a 100 Ω or given-resistance pair with its current. Worked values: R1 4k7 gives 1/4700 =
// 2.1276…e-4, and the single-stage U1 has a 350 kΩ input resistor (2.857…e-6). C2 and the three
// compensation capacitors produce no DC element. Each inductor becomes a gyrator with g = 0.001 to
// its inner node _xl.
const std::vector<std::string> kDcElements = {
    "R { a: 3, b: 7, g: 0.0002127659574468085 }",
    "R { a: 7, b: 9, g: 1000.0 }",
    "Gyr { a: 9, b: 10, c: 28, d: 0, g: 0.001 }",
    "Gyr { a: 30, b: 10, c: 29, d: 0, g: 0.001 }",
    "R { a: 11, b: 32, g: 0.04 }",
    "Gyr { a: 32, b: 0, c: 31, d: 0, g: 0.001 }",
    "R { a: 7, b: 12, g: 0.0004 }",
    "R { a: 12, b: 0, g: 0.00013333333333333334 }",
    "R { a: 12, b: 0, g: 0.001 }",
    "R { a: 12, b: 13, g: 10.0 }",
    "R { a: 14, b: 0, g: 10.0 }",
    "DiodeRs { a: 15, k: 14, is_: 4.1e-9, n: 1.93, rs: 0.66 }",
    "Diode { a: 15, k: 22, is_: 1e-9, n: 1.7, vz: Some(11.221) }",
    "Diode { a: 15, k: 0, is_: 2.7e-16, n: 2.0, vz: None }",
    "Bjt { c: 22, b: 15, e: 16, is_: 1.1e-11, nf: 1.33, bf: 162.0, br: 5.0, npn: true, nq: 0.0, xc: 0.0, xb: 0.0, lin: None }",
    "Njfet { d: 22, g: 16, s: 8, beta: 0.001, vp: -2.5, lambda: 0.02, ns: 0.038778, nb: 0.0, xn: 0.0 }",
    "Njfet { d: 8, g: 0, s: 0, beta: 0.0006125, vp: 0.11, lambda: 0.01, ns: 0.038778, nb: 0.0, xn: 0.0 }",
    "Pmos { d: 8, g: 16, s: 22, kp: 0.00042, vt: -1.0, lambda: 0.01 }",
    "Pmos { d: 14, g: 15, s: 22, kp: 0.00042, vt: -1.0, lambda: 0.01 }",
    "OpAmp { p: 16, m: 17, o: 17, gain: 200000.0, vmax: 13.0, gout: 0.006666666666666667 }",
    "R { a: 16, b: 17, g: 2.8571428571428573e-6 }",
    "OpAmp2 { p: 8, m: 18, x: 24, o: 18, gm: 0.01, ilim: 0.008276057040778557, vmax: 13.0, gout: 0.01, voff: 8.385295561267769e-5, vdb: 0.005, kdb: 0.0, vn2: 0.0, xn: 0.0, inj: 0.0 }",
    "R { a: 24, b: 0, g: 5e-8 }",
    "OpAmp2 { p: 18, m: 19, x: 25, o: 19, gm: 0.0003141592653589793, ilim: 3e-5, vmax: 13.0, gout: 0.006666666666666667, voff: 0.0011182080085715405, vdb: 0.0001, kdb: 0.0, vn2: 0.0, xn: 0.0, inj: 0.0 }",
    "R { a: 25, b: 0, g: 6.981317007977318e-9 }",
    "OpAmp2 { p: 19, m: 20, x: 26, o: 20, gm: 0.0001884955592153876, ilim: 1.5e-5, vmax: 13.0, gout: 0.013333333333333334, voff: -0.0006657434573074021, vdb: 0.0001, kdb: 0.0, vn2: 0.0, xn: 0.0, inj: 0.0 }",
    "R { a: 26, b: 0, g: 1.4499658401183662e-9 }",
    "OpAmp2 { p: 20, m: 21, x: 27, o: 21, gm: 0.005654866776461627, ilim: 0.00045, vmax: 10.7, gout: 0.006666666666666667, voff: -0.00011248234612619834, vdb: 0.0001, kdb: 0.0, vn2: 0.0, xn: 0.0, inj: 0.0 }",
    "R { a: 27, b: 0, g: 1.2566370614359172e-7 }",
    "R { a: 20, b: 21, g: 4e-6 }",
    "R { a: 22, b: 0, g: 10.0 }",
    "Isrc { a: 22, b: 0, i: 150.0 }",
    "R { a: 23, b: 0, g: 10.0 }",
    "Isrc { a: 23, b: 0, i: -150.0 }",
    "R { a: 3, b: 0, g: 0.01 }",
    "Isrc { a: 3, b: 0, i: 0.0 }",
    "R { a: 13, b: 0, g: 0.02 }",
    "Isrc { a: 13, b: 0, i: 0.0 }",
    "R { a: 30, b: 0, g: 0.01 }",
    "Isrc { a: 30, b: 0, i: 0.0 }",
};

// This list matches the DC list except for two differences. C1 is absent, because it becomes a
// capacitor here instead of a 1 mΩ short. The inputs keep their resistors but lose their current
// sources, while the supplies keep both.
const std::vector<std::string> kTransientElements = {
    "R { a: 3, b: 7, g: 0.0002127659574468085 }",
    "Gyr { a: 9, b: 10, c: 28, d: 0, g: 0.001 }",
    "Gyr { a: 30, b: 10, c: 29, d: 0, g: 0.001 }",
    "R { a: 11, b: 32, g: 0.04 }",
    "Gyr { a: 32, b: 0, c: 31, d: 0, g: 0.001 }",
    "R { a: 7, b: 12, g: 0.0004 }",
    "R { a: 12, b: 0, g: 0.00013333333333333334 }",
    "R { a: 12, b: 0, g: 0.001 }",
    "R { a: 12, b: 13, g: 10.0 }",
    "R { a: 14, b: 0, g: 10.0 }",
    "DiodeRs { a: 15, k: 14, is_: 4.1e-9, n: 1.93, rs: 0.66 }",
    "Diode { a: 15, k: 22, is_: 1e-9, n: 1.7, vz: Some(11.221) }",
    "Diode { a: 15, k: 0, is_: 2.7e-16, n: 2.0, vz: None }",
    "Bjt { c: 22, b: 15, e: 16, is_: 1.1e-11, nf: 1.33, bf: 162.0, br: 5.0, npn: true, nq: 0.0, xc: 0.0, xb: 0.0, lin: None }",
    "Njfet { d: 22, g: 16, s: 8, beta: 0.001, vp: -2.5, lambda: 0.02, ns: 0.038778, nb: 0.0, xn: 0.0 }",
    "Njfet { d: 8, g: 0, s: 0, beta: 0.0006125, vp: 0.11, lambda: 0.01, ns: 0.038778, nb: 0.0, xn: 0.0 }",
    "Pmos { d: 8, g: 16, s: 22, kp: 0.00042, vt: -1.0, lambda: 0.01 }",
    "Pmos { d: 14, g: 15, s: 22, kp: 0.00042, vt: -1.0, lambda: 0.01 }",
    "OpAmp { p: 16, m: 17, o: 17, gain: 200000.0, vmax: 13.0, gout: 0.006666666666666667 }",
    "R { a: 16, b: 17, g: 2.8571428571428573e-6 }",
    "OpAmp2 { p: 8, m: 18, x: 24, o: 18, gm: 0.01, ilim: 0.008276057040778557, vmax: 13.0, gout: 0.01, voff: 8.385295561267769e-5, vdb: 0.005, kdb: 0.0, vn2: 0.0, xn: 0.0, inj: 0.0 }",
    "R { a: 24, b: 0, g: 5e-8 }",
    "OpAmp2 { p: 18, m: 19, x: 25, o: 19, gm: 0.0003141592653589793, ilim: 3e-5, vmax: 13.0, gout: 0.006666666666666667, voff: 0.0011182080085715405, vdb: 0.0001, kdb: 0.0, vn2: 0.0, xn: 0.0, inj: 0.0 }",
    "R { a: 25, b: 0, g: 6.981317007977318e-9 }",
    "OpAmp2 { p: 19, m: 20, x: 26, o: 20, gm: 0.0001884955592153876, ilim: 1.5e-5, vmax: 13.0, gout: 0.013333333333333334, voff: -0.0006657434573074021, vdb: 0.0001, kdb: 0.0, vn2: 0.0, xn: 0.0, inj: 0.0 }",
    "R { a: 26, b: 0, g: 1.4499658401183662e-9 }",
    "OpAmp2 { p: 20, m: 21, x: 27, o: 21, gm: 0.005654866776461627, ilim: 0.00045, vmax: 10.7, gout: 0.006666666666666667, voff: -0.00011248234612619834, vdb: 0.0001, kdb: 0.0, vn2: 0.0, xn: 0.0, inj: 0.0 }",
    "R { a: 27, b: 0, g: 1.2566370614359172e-7 }",
    "R { a: 20, b: 21, g: 4e-6 }",
    "R { a: 22, b: 0, g: 10.0 }",
    "Isrc { a: 22, b: 0, i: 150.0 }",
    "R { a: 23, b: 0, g: 10.0 }",
    "Isrc { a: 23, b: 0, i: -150.0 }",
    "R { a: 3, b: 0, g: 0.01 }",
    "R { a: 13, b: 0, g: 0.02 }",
    "R { a: 30, b: 0, g: 0.01 }",
};

// Inductance appears as capacitance L·g² at the gyrator's inner node, with g = 0.001. L1's 1.5 mH
// gives 1.5e-9, L2's 12 mH gives 1.2e-8, and L3's 0.1 H gives 1e-7. C3, C4 and C5 get no entries
// of their own. The op-amp inner nodes 24 to 27 carry the listed capacitances instead, and U4's
// 3e-11 equals C3's 30 pF.
const std::vector<std::string> kTransientCapacitors = {
    "C { a: 7, b: 9, c: 1.0000000000000001e-7 }",
    "C { a: 9, b: 0, c: 9.999999999999999e-6 }",
    "C { a: 28, b: 0, c: 1.5e-9 }",
    "C { a: 29, b: 0, c: 1.2e-8 }",
    "C { a: 31, b: 0, c: 1.0000000000000001e-7 }",
    "C { a: 24, b: 0, c: 6.366197723675813e-10 }",
    "C { a: 25, b: 0, c: 1e-11 }",
    "C { a: 26, b: 0, c: 3e-11 }",
    "C { a: 27, b: 0, c: 3e-11 }",
};

// Capacitors have no element kind; they are written in the same style for comparison.
std::vector<std::string> capacitor_lines(const Elaboration& e) {
    // Each capacitor is written in the same text form as an element, so the golden strings compare
    // as text.
    std::vector<std::string> lines;
    for (const CapacitorEntry& c : e.capacitors) {
        // `debug_double` prints values such as "1.0000000000000001e-7" in full, so any last-bit
        // difference in a derived value shows up.
        lines.push_back("C { a: " + std::to_string(c.a) + ", b: " + std::to_string(c.b) + ", c: " + debug_double(c.c) +
                        " }");
    }
    return lines;
}

// One `element_text` line per element, in elaboration order.
std::vector<std::string> element_lines(const Elaboration& e) {
    std::vector<std::string> lines;
    for (const Element& element : e.elements) lines.push_back(element_text(element));
    return lines;
}

// The size is checked separately and only the common prefix is compared line by line, so a length
// mismatch still reports each differing index.
void expect_lines(const std::vector<std::string>& got, const std::vector<std::string>& want, const char* what) {
    EXPECT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) EXPECT_EQ(got[i], want[i]) << what << " " << i;
}

TEST(ElaborateGolden, DcForm) {
    const Circuit circuit = testing::all_classes_board().circuit();
    const auto e = elaborate(circuit, testing::all_classes_params(), false);
    ASSERT_TRUE(e) << e.error();
    expect_lines(element_lines(*e), kDcElements, "elements");
    // The DC form never produces capacitor entries, not even for the inductors' inner nodes.
    EXPECT_TRUE(e->capacitors.empty());
}

TEST(ElaborateGolden, TransientForm) {
    const Circuit circuit = testing::all_classes_board().circuit();
    const auto e = elaborate(circuit, testing::all_classes_params(), true);
    ASSERT_TRUE(e) << e.error();
    expect_lines(element_lines(*e), kTransientElements, "elements");
    expect_lines(capacitor_lines(*e), kTransientCapacitors, "capacitors");
}

// The same inputs give the same lists on every call.
TEST(ElaborateGolden, Deterministic) {
    const Circuit circuit = testing::all_classes_board().circuit();
    const auto first = elaborate(circuit, testing::all_classes_params(), true);
    const auto second = elaborate(circuit, testing::all_classes_params(), true);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(element_lines(*first), element_lines(*second));
    EXPECT_EQ(capacitor_lines(*first), capacitor_lines(*second));
}

}  // namespace
}  // namespace solver
