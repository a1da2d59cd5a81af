// The element text form and copying of element lists.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "solver/element.hpp"
#include "solver/number_text.hpp"

namespace solver {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Whole numbers keep ".0", and -0.0 keeps its sign. Values below 1e-4 and from 1e16 up switch to
// an exponent with no "+" or padding: 1e-4 is "0.0001" but 9.9e-5 is "9.9e-5", and 1e15 prints in
// full but 1e16 is "1e16". Digits are the shortest that read back, as in 0.30000000000000004.
TEST(DebugDouble, Table) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {30000.0, "30000.0"}, {0.001, "0.001"},   {1e-9, "1e-9"},    {0.0, "0.0"},
        {-0.0, "-0.0"},       {1e-4, "0.0001"},   {9.9e-5, "9.9e-5"}, {1e15, "1000000000000000.0"},
        {1e16, "1e16"},       {1.5e16, "1.5e16"}, {-2.5, "-2.5"},    {0.1 + 0.2, "0.30000000000000004"},
        {kNaN, "NaN"},        {kInf, "inf"},      {-kInf, "-inf"},   {1.0 / 3.0, "0.3333333333333333"},
        {5e-324, "5e-324"},   {-1.25e-7, "-1.25e-7"}, {123456.789, "123456.789"},
    };
    for (const Case& c : cases) EXPECT_EQ(debug_double(c.value), c.text);
}

// Each text must parse back with std::stod to the identical double.
TEST(DebugDouble, ReadsBackExactly) {
    const double values[] = {0.1, 2.0 / 3.0, 1e-300, 6.02214076e23, 4.7e3, 1.0 / 4700.0, 0.025852};
    for (double v : values) EXPECT_EQ(std::stod(debug_double(v)), v) << debug_double(v);
}

// Each kind prints as "Kind { field: value, ... }" in declaration order. Optionals print as None
// or Some(x), the pair as a tuple and arrays in brackets. Doubles follow debug_double, so kp
// 4.2e-4 shows as 0.00042.
TEST(ElementText, ExamplesOfEveryKind) {
    struct Case {
        Element element;
        const char* text;
    };
    // The text form shows six y entries; setting the last one to 0.5 shows their order.
    Noise1f flicker{1, 2, 1e-12, 0.0, 0.0, {}, 0.0};
    flicker.y[5] = 0.5;
    const Case cases[] = {
        {R{3, 0, 0.001}, "R { a: 3, b: 0, g: 0.001 }"},
        {Diode{1, 2, 1e-14, 1.0, std::nullopt}, "Diode { a: 1, k: 2, is_: 1e-14, n: 1.0, vz: None }"},
        {Diode{1, 2, 1e-9, 1.7, 15.7}, "Diode { a: 1, k: 2, is_: 1e-9, n: 1.7, vz: Some(15.7) }"},
        {Bjt{1, 2, 3, 1e-14, 1.0, 300.0, 5.0, true, 3.204353268e-19, 0.0, 0.0, std::pair{kNaN, kNaN}},
         "Bjt { c: 1, b: 2, e: 3, is_: 1e-14, nf: 1.0, bf: 300.0, br: 5.0, npn: true, nq: 3.204353268e-19, xc: 0.0, "
         "xb: 0.0, lin: Some((NaN, NaN)) }"},
        {Bjt{4, 5, 6, 1.25e-12, 1.25, 290.0, 5.0, false, 0.0, 0.0, 0.0, std::nullopt},
         "Bjt { c: 4, b: 5, e: 6, is_: 1.25e-12, nf: 1.25, bf: 290.0, br: 5.0, npn: false, nq: 0.0, xc: 0.0, "
         "xb: 0.0, lin: None }"},
        {Pmos{9, 1, 7, 4.2e-4, -1.0, 0.01}, "Pmos { d: 9, g: 1, s: 7, kp: 0.00042, vt: -1.0, lambda: 0.01 }"},
        {DiodeRs{1, 0, 4.1e-9, 1.93, 0.66}, "DiodeRs { a: 1, k: 0, is_: 4.1e-9, n: 1.93, rs: 0.66 }"},
        {Njfet{1, 2, 3, 0.001, -2.5, 0.02, 0.038778, 1.6567788e-20, 0.0},
         "Njfet { d: 1, g: 2, s: 3, beta: 0.001, vp: -2.5, lambda: 0.02, ns: 0.038778, nb: 1.6567788e-20, xn: 0.0 }"},
        {OpAmp{3, 2, 6, 200000.0, 13.0, 1.0 / 150.0},
         "OpAmp { p: 3, m: 2, o: 6, gain: 200000.0, vmax: 13.0, gout: 0.006666666666666667 }"},
        {OpAmp2{1, 2, 7, 3, 0.01, 1000.0, 1e6, 0.01, -0.0025, 1e-4, 0.0, 0.0, 0.0, 0.0},
         "OpAmp2 { p: 1, m: 2, x: 7, o: 3, gm: 0.01, ilim: 1000.0, vmax: 1000000.0, gout: 0.01, voff: -0.0025, "
         "vdb: 0.0001, kdb: 0.0, vn2: 0.0, xn: 0.0, inj: 0.0 }"},
        {Isrc{5, 0, 150.0}, "Isrc { a: 5, b: 0, i: 150.0 }"},
        {Noise{1, 0, 1.6567788e-24, 0.0}, "Noise { a: 1, b: 0, s2: 1.6567788e-24, x: 0.0 }"},
        {flicker, "Noise1f { a: 1, b: 2, amp2: 1e-12, dt: 0.0, a0: 0.0, y: [0.0, 0.0, 0.0, 0.0, 0.0, 0.5], x: 0.0 }"},
        {Gyr{1, 0, 2, 0, 0.001}, "Gyr { a: 1, b: 0, c: 2, d: 0, g: 0.001 }"},
        {NlCap{1, 2, 1e-9, 0.0, 0.0, 0.0, 96000.0}, "NlCap { a: 1, b: 2, c0: 1e-9, q_sat: 0.0, q_prev: 0.0, i_prev: 0.0, k: 96000.0 }"},
        {R{1, 2, kInf}, "R { a: 1, b: 2, g: inf }"},
    };
    for (const Case& c : cases) EXPECT_EQ(element_text(c.element), c.text);
}

// The kind is the variant index, so OpAmp2 must stay at index 7; reordering the Element
// alternatives breaks this.
TEST(ElementKind, VariantIndexIsTheKind) {
    EXPECT_EQ(kind_of(R{}), ElementKind::R);
    EXPECT_EQ(kind_of(Noise1f{}), ElementKind::Noise1f);
    EXPECT_EQ(kind_of(NlCap{}), ElementKind::NlCap);
    EXPECT_EQ(static_cast<int>(kind_of(OpAmp2{})), 7);
}

// Changing the copy's fields must leave the original's g and vz as they were.
TEST(CloneElements, CopyIsIndependent) {
    const std::vector<Element> original{R{1, 0, 0.001}, Diode{1, 2, 1e-14, 1.0, std::nullopt}};
    std::vector<Element> copy = clone_elements(original);
    std::get<R>(copy[0]).g = 5.0;
    std::get<Diode>(copy[1]).vz = 3.3;
    EXPECT_EQ(std::get<R>(original[0]).g, 0.001);
    EXPECT_FALSE(std::get<Diode>(original[1]).vz);
}

// Unlike element_text, a whole-number rs prints as "20" without ".0", while is keeps the exponent
// form.
TEST(DioText, ExponentAndPlainFields) {
    EXPECT_EQ(dio_text(Dio{2.5e-9, 0.0452375, 20.0}), "Dio { is: 2.5e-9, nvt: 0.0452375, rs: 20 }");
    EXPECT_EQ(dio_text(Dio{1e-14, 0.02585, 0.66}), "Dio { is: 1e-14, nvt: 0.02585, rs: 0.66 }");
}

}  // namespace
}  // namespace solver
