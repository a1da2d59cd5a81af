// Stage parameters read from the fast board: values, lookup errors in lookup order, bad records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "fast_board_fixture.hpp"
#include "solver/board/part_names.hpp"
#include "solver/elaborate.hpp"
#include "solver/netlist.hpp"
#include "solver/rt_fast/fast_stage.hpp"
#include "solver/rt_fast/rt_fast_model.hpp"

namespace solver::rt_fast {
namespace {

using test::fast_board;
using test::fast_circuit;
using test::fast_params;

// Looks the net up with at, so a name missing from the fast board's net map fails the test instead
// of quietly giving a node number.
Node node(const char* net) { return fast_circuit().nodes.at(net); }

// Elaborates the whole board with the fast parameters on every call and returns the offset of the
// first two-stage op-amp whose output is the given net. When none matches it returns NaN, and any
// expect_rel against NaN fails, so a wrong net name cannot pass.
double voff_at(const char* net) {
    const auto elab = elaborate(fast_circuit(), fast_params(), true);
    for (const Element& e : elab->elements) {
        if (const auto* op = std::get_if<OpAmp2>(&e); op && op->o == node(net)) return op->voff;
    }
    return NAN;
}

// The tolerance is relative, 1e-12 of the expected magnitude. For an expected 0 the tolerance is 0
// as well, so only an exact match passes.
void expect_rel(double actual, double expected, const char* what) {
    EXPECT_NEAR(actual, expected, 1e-12 * std::fabs(expected)) << what;
}

// Checks all four fields of the branch law, including ln_term = log(is·rs/nvt). For d_pos behind
// 10 kΩ this gives rs = 10000.66 Ω and nvt = 0.0498905 V.
void expect_dio(const Dio& d, double rs_external, const char* what) {
    // The series-resistance diode law of a record with diode_rs below 5 Ω: (4.1 nA, 1.93).
    const double nvt = 1.93 * 0.02585;
    const double rs = 0.66 + rs_external;
    expect_rel(d.is, 4.1e-9, what);
    expect_rel(d.nvt, nvt, what);
    expect_rel(d.rs, rs, what);
    expect_rel(d.ln_term, std::log(4.1e-9 * rs / nvt), what);
}

TEST(FastStageParams, EveryFieldFromTheNetlistParts) {
    ASSERT_GT(fast_circuit().node_count, 1u);
    const auto p = FastStageParams::from_circuit(fast_circuit(), fast_params());
    ASSERT_TRUE(p) << p.error();
    expect_dio(p->d_pos, 10e3, "d_pos");
    // The negative branch sees its 10 kΩ plus two 4.7 kΩ resistors in series, 19.4 kΩ in all.
    expect_dio(p->d_neg, 10e3 + 4.7e3 + 4.7e3, "d_neg");
    expect_dio(p->d_clip_fwd, 2e3, "d_clip_fwd");
    expect_dio(p->d_clip_rev, 2e3, "d_clip_rev");
    expect_dio(p->d_half, 10e3, "d_half");
    expect_rel(p->v_off_in, voff_at("ST_RECT"), "v_off_in");
    expect_rel(p->v_off_shift, voff_at("ST_SHIFT"), "v_off_shift");
    expect_rel(p->v_off_sum, voff_at("ST_SUM"), "v_off_sum");
    EXPECT_NE(p->v_off_in, 0.0);  // the record draws offsets: the lookups must carry them
    expect_rel(p->r_feedback, 22e3, "r_feedback");
    expect_rel(p->r_ground, 100e3, "r_ground");
    expect_rel(p->r_neg_sum, 9.4e3, "r_neg_sum");
    expect_rel(p->tau_in, 22e3 * 470e-12, "tau_in");
    expect_rel(p->c_clip, 1e-9, "c_clip");
    expect_rel(p->g_clip, 1e-4 + 1e-9, "g_clip");
    expect_rel(p->r_sum_in, 10e3, "r_sum_in");
    expect_rel(p->r_sum_bias, 10e3, "r_sum_bias");
    expect_rel(p->r_sum_feedback, 10e3, "r_sum_feedback");
    const double g = 1e-4, ga = 1.0 / (4.7e3 + 2.2e3), gb = 1.0 / 66e3;
    // This is the bias node as a conductance-weighted mean of three sources: v_off_sum through 10
    // kΩ, +12 V through 6.9 kΩ and −12 V through 66 kΩ. Worked through, (1.739e-3 − 1.818e-4) /
    // 2.601e-4 ≈ 5.99 V, plus a small offset term, which is why the design-point check that
    // follows holds.
    const double v_bias = (p->v_off_sum * g + 12.0 * ga - 12.0 * gb) / (g + ga + gb);
    expect_rel(p->v_bias, v_bias, "v_bias");
    EXPECT_NEAR(p->v_bias, 6.0, 0.05);  // the board's design point
    expect_rel(p->v_swing, 13.0, "v_swing");
    expect_rel(p->r_half, 10e3, "r_half");
    expect_rel(p->tau_couple, 100e3 * 100e-9, "tau_couple");
    expect_rel(p->c_couple, 100e-9, "c_couple");
}

// Builds the expected message for a missing two-terminal part, using node numbers. A second net
// beginning with '0' is written as node 0, because "0" is not in the board's net map.
std::string between(const char* what, const char* a, const char* b) {
    return "rt_fast: medzi uzlami " + std::to_string(node(a)) + " a " + std::to_string(b[0] == '0' ? 0 : node(b)) +
           " nie je " + what;
}

// The arrow runs from anode net to cathode net, so the message depends on orientation. The
// swapped-diode test relies on this.
std::string diode(const char* a, const char* k) {
    return "rt_fast: chýba dióda " + std::to_string(node(a)) + "→" + std::to_string(node(k));
}

TEST(FastStageParams, LookupErrorsInLookupOrder) {
    struct Case {
        const char* left_out;  // component taken out of the record ("" = none)
        const char* supply;    // supply taken out ("" = none)
        std::string error;
    };
    // The cases follow the order in which from_circuit looks the parts up. Each case either
    // excludes one component or deletes one supply.
    const Case cases[] = {
        {"R21", "", between("odpor", "N_IN", "ST_XN")},
        {"R20", "", between("odpor", "N_IN", "ST_XP")},
        {"R24", "", between("odpor", "ST_INV", "0")},
        {"R25", "", between("odpor", "ST_INV", "ST_RECT")},
        {"R22", "", between("odpor", "ST_NINV", "ST_NB")},
        {"R23", "", between("odpor", "ST_NB", "0")},
        {"D2", "", diode("ST_NINV", "ST_XN")},
        {"D1", "", diode("ST_XP", "ST_INV")},
        {"R26", "", between("odpor", "ST_CLIP", "ST_CFA")},
        {"R27", "", between("odpor", "ST_CFB", "ST_RECT")},
        {"R28", "", between("odpor", "ST_RECT", "ST_CRA")},
        {"R29", "", between("odpor", "ST_CRB", "ST_CLIP")},
        {"D3", "", diode("ST_CFA", "ST_CFB")},
        {"D4", "", diode("ST_CRA", "ST_CRB")},
        {"C21", "", between("kondenzátor", "ST_CLIP", "0")},
        {"R30", "", between("odpor", "ST_CLIP", "0")},
        {"U1", "", "rt_fast: chýba OZ s výstupom ST_RECT"},
        {"U2", "", "rt_fast: chýba OZ s výstupom ST_SUM"},
        {"R31", "", between("odpor", "ST_SHIFT", "ST_SUMN")},
        {"R33", "", between("odpor", "ST_SUMN", "ST_BIAS")},
        {"R32", "", between("odpor", "ST_SUMN", "ST_SUM")},
        {"R36", "", between("odpor", "ST_BIAS", "ST_BB1")},
        {"R37", "", between("odpor", "ST_BB1", "ST_BB2")},
        {"R38", "", between("odpor", "ST_BB2", "V-")},
        {"R34", "", between("odpor", "ST_BIAS", "ST_BA")},
        {"R35", "", between("odpor", "ST_BA", "V+")},
        {"", "V-", "rt_fast: chýba napájanie V-"},
        {"", "V+", "rt_fast: chýba napájanie V+"},
        {"R39", "", between("odpor", "ST_HALF", "0")},
        {"D5", "", diode("ST_HALF", "ST_SUM")},
        {"R40", "", between("odpor", "ST_HALF", "ST_OUT")},
        {"C22", "", between("kondenzátor", "ST_HALF", "ST_OUT")},
        {"C20", "", between("kondenzátor", "ST_INV", "ST_RECT")},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ModelParams p = fast_params();
        // An empty left_out excludes nothing; a supply-only case leaves every component in place.
        if (*c.left_out) p.excluded_components.emplace_back(c.left_out);
        if (*c.supply) std::erase_if(p.supplies, [&](const auto& s) { return s.first == c.supply; });
        auto r = FastStageParams::from_circuit(fast_circuit(), p);
        ASSERT_FALSE(r) << c.left_out << c.supply;
        EXPECT_EQ(r.error(), c.error) << c.left_out << c.supply;
        // With every later part missing as well, this lookup still fails first.
        for (std::size_t j = i + 1; j < std::size(cases); ++j) {
            if (*cases[j].left_out) p.excluded_components.emplace_back(cases[j].left_out);
        }
        r = FastStageParams::from_circuit(fast_circuit(), p);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error) << "with later parts missing too: " << c.left_out << c.supply;
    }
}

TEST(FastStageParams, NetsGroundOrientationAndParallelResistors) {
    // A copy of the stored record, so changing a role here leaves the shared record untouched.
    FastBoard board = fast_board();
    board.roles[kRInNeg].first = "NOWHERE";
    auto r = FastStageParams::from_circuit(fast_circuit(), fast_params(), board);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "rt_fast: chýba net NOWHERE");

    // A diode looked up against its orientation is not found.
    board = fast_board();
    // Swapping the anode and cathode nets of the positive diode role asks for ST_INV→ST_XP. This
    // is the reverse of the part on the board, so the lookup fails.
    std::swap(board.roles[kDPos].first, board.roles[kDPos].second);
    r = FastStageParams::from_circuit(fast_circuit(), fast_params(), board);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), diode("ST_INV", "ST_XP"));

    // "0" is ground although the board's net map has no such name.
    ASSERT_FALSE(fast_circuit().nodes.contains("0"));

    // A second 100 kΩ beside r_ground: one resistance of 50 kΩ.
    Netlist n = test::fast_netlist();
    // Copies the first component as a template and replaces only ref and value. R99 sits between
    // ST_INV and GND, beside the 100 kΩ to ground. The expected 50 kΩ shows that the lookup
    // combines parallel conductances and counts GND as the same ground as "0".
    NetlistComponent extra = n.components.front();
    extra.ref = "R99";
    extra.value = "100k";
    n.components.push_back(extra);
    n.pin_to_net["R99.1"] = "ST_INV";
    n.pin_to_net["R99.2"] = "GND";
    const Circuit c = number_nodes(std::move(n));
    const auto p = FastStageParams::from_circuit(c, fast_params());
    ASSERT_TRUE(p) << p.error();
    EXPECT_NEAR(p->r_ground, 50e3, 1e-12 * 50e3);
}

TEST(FastStageParams, BadRecordsAreBuildErrors) {
    // Series resistance of the diodes so negative that a branch has none left.
    ModelParams p = fast_params();
    // With −20000 Ω every branch's series resistance is negative; for d_pos it is 0.66 + 10000 −
    // 20000 Ω. The error names the ST_XP→ST_INV diode.
    p.diode_rs = -20000.0;
    auto r = FastStageParams::from_circuit(fast_circuit(), p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "rt_fast: dióda " + std::to_string(node("ST_XP")) + "→" + std::to_string(node("ST_INV")) +
                             " nemá kladný sériový odpor");
    // Fewer than four descriptors.
    FastBoard board = fast_board();
    // Keeps only the first three descriptors of the span. The model build then refuses the set
    // before it solves anything, at a sample rate of 96 kHz.
    board.blocks = board.blocks.first(3);
    const auto m = RtFastModel::build(fast_circuit(), fast_params(), board, 1.0 / 96000.0, 1);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), "rt_fast: sada blokov má 3 blokov, treba aspoň 4");
}

// The board with the summing amplifier as an op-amp module, whose swing follows the record's
// rail voltage (rail − 1.3 V).
Circuit board_with_module_summer() {
    Netlist n = test::fast_netlist();
    for (NetlistComponent& c : n.components) {
        if (c.ref == "U2") c.part = std::string(board::kPartOpAmpModule);
    }
    NetlistComponent cap = n.components.front();
    cap.ref = "C99";
    cap.value = "30p";
    cap.part = std::string(board::kPartCapacitor);
    n.components.push_back(cap);
    // The old U2 pins are erased before the module's pins are set. U2.4 is erased and then set
    // again, to ST_SUMN.
    for (const char* pin : {"U2.1", "U2.2", "U2.3", "U2.4", "U2.8"}) n.pin_to_net.erase(pin);
    n.pin_to_net["U2.5"] = "GND";
    n.pin_to_net["U2.4"] = "ST_SUMN";
    n.pin_to_net["U2.10"] = "ST_SUM";
    n.pin_to_net["U2.12"] = "MODC";
    n.pin_to_net["C99.1"] = "MODC";
    n.pin_to_net["C99.2"] = "GND";
    // MODC has to be added to the net list as well as to pin_to_net, so that number_nodes gives
    // the new net a node for C99.
    n.nets["MODC"] = {"U2.12", "C99.1"};
    return number_nodes(std::move(n));
}

TEST(FastStageParams, NegativeOrNaNSwingIsABuildError) {
    const Circuit c = board_with_module_summer();
    ModelParams p = fast_params();
    auto r = FastStageParams::from_circuit(c, p);
    ASSERT_TRUE(r) << r.error();
    // At the default 12 V rail the module's swing is 12 − 1.3 = 10.7 V.
    EXPECT_NEAR(r->v_swing, 12.0 - 1.3, 1e-12);
    p.rail_voltage = 1.3;  // a swing of exactly 0 holds the sum at 0: allowed
    r = FastStageParams::from_circuit(c, p);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->v_swing, 0.0);
    // A rail of 1.0 V gives a swing of −0.3 V, and a NaN rail gives a NaN swing. Both are rejected
    // with the same message, while the 0 V swing above is accepted.
    for (double rail : {1.0, std::numeric_limits<double>::quiet_NaN()}) {
        p.rail_voltage = rail;
        r = FastStageParams::from_circuit(c, p);
        ASSERT_FALSE(r) << rail;
        EXPECT_EQ(r.error(), "rt_fast: rozkmit OZ s výstupom ST_SUM je záporný alebo neplatný") << rail;
    }
}

}  // namespace
}  // namespace solver::rt_fast
