// Recipe constants the golden board does not reach: every transistor row, every typed op-amp
// set's output stage, the board's ideal-law diodes, the JFET laws and the board's tolerance table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_board.hpp"
#include "reference_hash.hpp"
#include "solver/board/elaboration_lists.hpp"
#include "solver/board/part_names.hpp"
#include "solver/elaborate.hpp"

namespace solver {
namespace {

using namespace solver::board;
using testing::FixtureBoard;

// Default record with the supply list emptied, so the tests below can count the elaborated
// elements and expect only the parts they place.
ModelParams bare() {
    ModelParams p;
    p.supplies.clear();
    return p;
}

// Elaborates with the third argument set to true, the same flag other tests pass as `transient`. A
// failed elaboration is recorded as a non-fatal failure and yields an empty Elaboration, so the
// caller's ASSERT on the element count then stops the test.
Elaboration run(const Circuit& c, const ModelParams& p) {
    auto e = elaborate(c, p, true);
    EXPECT_TRUE(e) << (e ? "" : e.error());
    return e ? std::move(*e) : Elaboration{};
}

// Each transistor row is placed alone on nets C, B and E. The row must give its own saturation
// current, emission coefficient and forward gain. Every row must give a reverse gain of 5.0.
TEST(RecipeConstants, EveryTransistorRow) {
    struct Row {
        std::string_view part;
        double is, nf, bf;
        bool npn;
    };
    // Rows 1 to 6 are npn and rows 7 to 10 pnp. EXPECT_EQ compares doubles exactly, so each recipe
    // constant must match these literals bit for bit.
    const Row rows[] = {
        {kPartBjtRow1, 1.1e-11, 1.33, 162.0, true},  {kPartBjtRow2, 1e-14, 1.0, 300.0, true},
        {kPartBjtRow3, 1e-14, 1.0, 300.0, true},     {kPartBjtRow4, 8e-13, 1.18, 315.0, true},
        {kPartBjtRow5, 1e-14, 1.0, 60.0, true},      {kPartBjtRow6, 1e-14, 1.0, 100.0, true},
        {kPartBjtRow7, 1.25e-12, 1.25, 290.0, false}, {kPartBjtRow8, 1.25e-12, 1.25, 290.0, false},
        {kPartBjtRow9, 1e-14, 1.0, 100.0, false},    {kPartBjtRow10, 1e-14, 1.0, 100.0, false},
    };
    for (const Row& row : rows) {
        // A fresh FixtureBoard per row keeps each circuit to the one transistor.
        const Circuit c = FixtureBoard{}.comp("Q1", "", row.part, {{"1", "C"}, {"2", "B"}, {"3", "E"}}).circuit();
        const Elaboration e = run(c, bare());
        ASSERT_EQ(e.elements.size(), 1u) << row.part;
        // std::get throws if element 0 is not a Bjt, which fails the test.
        const Bjt& q = std::get<Bjt>(e.elements[0]);
        EXPECT_EQ(q.is_, row.is) << row.part;
        EXPECT_EQ(q.nf, row.nf) << row.part;
        EXPECT_EQ(q.bf, row.bf) << row.part;
        EXPECT_EQ(q.br, 5.0) << row.part;
        EXPECT_EQ(q.npn, row.npn) << row.part;
    }
}

// Output conductance, swing, dead band and noise density of each typed set.
TEST(RecipeConstants, TypedOpAmpOutputStages) {
    struct Set {
        std::string_view part;
        FixtureBoard::Pins pins;
        double gout, vmax, vn2;
    };
    // Pin 3 goes to I, pins 2 and 6 share net O, and pins 1 and 8 go to P and Q. The 30p capacitor
    // placed below therefore sits across pins 1 and 8 of these sets.
    const FixtureBoard::Pins single_a{{"3", "I"}, {"2", "O"}, {"6", "O"}, {"1", "P"}, {"8", "Q"}};
    // gout is a conductance, so 1.0 / 150.0 means 150 Ω. The dual-unit sets D and C use their own
    // pin lists with no P/Q pins, so their capacitor touches no op-amp pin.
    const Set sets[] = {
        {kPartOpAmpT1, single_a, 1.0 / 150.0, 13.0, 5.29e-16},
        {kPartOpAmpT2, single_a, 1.0 / 50.0, 12.5, 1.44e-16},
        {kPartOpAmpT3D, {{"5", "I"}, {"6", "O"}, {"7", "O"}}, 1.0 / 75.0, 13.0, 2.025e-15},
        {kPartOpAmpT3C, {{"3", "I"}, {"2", "O"}, {"1", "O"}}, 1.0 / 75.0, 13.0, 2.025e-15},
        {kPartOpAmpT4, single_a, 1.0 / 75.0, 13.0, 5.29e-16},
        {kPartOpAmpT5, single_a, 1.0 / 75.0, 13.0, 5.29e-16},
    };
    for (const Set& set : sets) {
        const Circuit c = FixtureBoard{}
                              .comp("U1", "", set.part, set.pins)
                              .comp("C1", "30p", kPartCapacitor, {{"1", "P"}, {"2", "Q"}})
                              .circuit();
        ModelParams p = bare();
        // Both crossover values are nonzero, so a leak would show as kdb differing from 0.0 or vdb
        // differing from 1e-4.
        p.crossover_width = 0.02;  // the generic op-amps' dead band must not leak into typed ones
        p.crossover_depth = 0.5;
        // Each set is elaborated twice. vn2 must be zero with noise off and the set's density with
        // noise on, while every other field stays the same.
        for (bool noise : {false, true}) {
            p.noise_on = noise;
            const Elaboration e = run(c, p);
            ASSERT_FALSE(e.elements.empty()) << set.part;
            // The op-amp is expected to be the first element, ahead of anything the capacitor
            // adds.
            const OpAmp2& amp = std::get<OpAmp2>(e.elements[0]);
            EXPECT_EQ(amp.gout, set.gout) << set.part;
            EXPECT_EQ(amp.vmax, set.vmax) << set.part;
            EXPECT_EQ(amp.vdb, 1e-4) << set.part;
            EXPECT_EQ(amp.kdb, 0.0) << set.part;
            EXPECT_EQ(amp.vn2, noise ? set.vn2 : 0.0) << set.part << " noise " << noise;
        }
    }
}

// The board's ideal-law diodes take (1e-14, 1.0) whatever their value type, except the series-resistance law.
TEST(RecipeConstants, IdealLawDiodesFromTheBoardList) {
    // The test needs at least one listed name; it uses the first one as the reference of the diode
    // under test.
    ASSERT_FALSE(ideal_law_diodes().empty());
    const std::string ideal(ideal_law_diodes().front());
    // The empty value, two ordinary type values and, later, the series-resistance value cover the
    // case split.
    for (std::string_view value : {std::string_view(""), kValueDiodeTypeA, kValueDiodeTypeB}) {
        const Circuit c = FixtureBoard{}
                              .comp(ideal, value, kPartDiode, {{"1", "K"}, {"2", "A"}})
                              .comp("DX", value, kPartDiode, {{"1", "K"}, {"2", "A"}})
                              .circuit();  // A 1, K 2
        const Elaboration e = run(c, bare());
        ASSERT_EQ(e.elements.size(), 2u);
        // The text form is compared whole, so besides is_ and n it also pins the node numbers and
        // the absent zener voltage.
        EXPECT_EQ(element_text(e.elements[0]), "Diode { a: 1, k: 2, is_: 1e-14, n: 1.0, vz: None }") << value;
        // DX carries the same value but is not on the list, and must get a different saturation
        // current. So the law follows the listed reference, not the value.
        EXPECT_NE(std::get<Diode>(e.elements[1]).is_, 1e-14) << value;
    }
    // With the series-resistance value the same listed reference elaborates to a DiodeRs instead
    // of the ideal Diode.
    const Circuit c = FixtureBoard{}.comp(ideal, kValueDiodeSeriesRs, kPartDiode, {{"1", "K"}, {"2", "A"}}).circuit();
    EXPECT_TRUE(std::holds_alternative<DiodeRs>(run(c, bare()).elements.at(0)));
}

TEST(RecipeConstants, JfetLawsComeFromTheirOwnSets) {
    const Circuit c = FixtureBoard{}
                          .comp("J1", "", kPartJfetA, {{"1", "D"}, {"2", "G"}, {"3", "S"}})
                          .comp("J2", "", kPartJfetB, {{"1", "D"}, {"2", "G"}, {"3", "S"}})
                          .circuit();
    ModelParams p = bare();
    // Each field of the two sets gets a distinct value, so crossing the sets over would show.
    p.jfet_a_beta = 0.003;
    p.jfet_a_vp = -1.25;
    p.jfet_a_lambda = 0.04;
    p.jfet_a_ns = 2.0;
    p.jfet_b_beta = 0.005;
    p.jfet_b_vp = 0.2;
    p.jfet_b_lambda = 0.03;
    const Elaboration e = run(c, p);
    ASSERT_EQ(e.elements.size(), 2u);
    const Njfet& a = std::get<Njfet>(e.elements[0]);
    const Njfet& b = std::get<Njfet>(e.elements[1]);
    EXPECT_EQ(a.beta, 0.003);
    EXPECT_EQ(a.vp, -1.25);
    EXPECT_EQ(a.lambda, 0.04);
    // For set A, ns is the record's jfet_a_ns scaled by 0.025852: 2.0 gives 0.051704. The product
    // is written out so the exact comparison matches.
    EXPECT_EQ(a.ns, 2.0 * 0.025852);
    EXPECT_EQ(b.beta, 0.005);
    EXPECT_EQ(b.vp, 0.2);
    EXPECT_EQ(b.lambda, 0.03);
    // Set B takes no width from the record; jfet_a_ns set to 2.0 above leaves it unchanged.
    EXPECT_EQ(b.ns, 0.038778);  // fixed, whatever set A's width
}

// Without a table of its own the record spreads by the board's default table.
TEST(RecipeConstants, SpreadFallsBackToTheBoardTable) {
    const auto rows = m3_tolerances();
    // The board table must hold exactly 101 rows.
    ASSERT_EQ(rows.size(), 101u);
    // A default record, not bare(), is used: the supplies play no part in spread_factor.
    ModelParams p;
    p.spread_on = true;
    p.seed = 4;
    for (const ToleranceRow& row : rows) {
        const std::string name(row.name);
        // The expected value comes from reference_factor, which reduces to 1 + lower + (upper −
        // lower)·u with u in [0, 1). For lower −0.05, upper 0.05 and u 0.5 the factor is 1.0.
        EXPECT_EQ(p.spread_factor(name), testing::reference_factor(4, name, row.lower, row.upper)) << name;
    }
    // A name absent from the table keeps factor 1.0, even with spread on.
    EXPECT_EQ(p.spread_factor("NOT_ON_THE_BOARD"), 1.0);
}

}  // namespace
}  // namespace solver
