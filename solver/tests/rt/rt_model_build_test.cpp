// Setting the whole-circuit engine up: errors, numbering of the nodes in use, parameter changes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "rt_fixtures.hpp"
#include "solver/board/part_names.hpp"

namespace solver {
namespace {

using namespace rt_test;

// Each case breaks one net name in the parameters, and the error text must say which input failed,
// both when building afresh and when from_dc sets a running model up again.
TEST(RtModelBuild, MissingNetsAreNamed) {
    const Circuit c = engine_test::rc_board().circuit();
    struct Case {
        const char* error;
        // A plain function pointer is enough because every case is a captureless lambda.
        void (*change)(ModelParams&);
    };
    const Case cases[] = {
        {"model: vstup 1", [](ModelParams& p) { p.input1_net = "NOPE"; }},
        {"model: vstup 2", [](ModelParams& p) { p.input2_net = "NOPE"; }},
        {"model: aux", [](ModelParams& p) { p.extra_inputs = {"OUT", "NOPE"}; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.error);
        ModelParams p = params_for();
        k.change(p);
        const auto built = RtModel::build_trapezoidal(c, p, kDt);
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error(), k.error);
        // A running model set up again reports the same text.
        auto good = RtModel::build_trapezoidal(c, params_for(), kDt);
        ASSERT_TRUE(good) << good.error();
        // A good model set up again with the broken parameters must fail with the same text as a
        // fresh build.
        const auto r = RtModel::from_dc(*good, c, p);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), k.error);
    }
}

// node_map takes a circuit node to its 1-based variable: 0 for ground, −1 for a node no element
// touches, such as the lone net FREE.
TEST(RtModelBuild, UntouchedNodesAreNoVariables) {
    testing::FixtureBoard b = engine_test::rc_board();
    b.net("FREE");
    const Circuit c = b.circuit();
    auto m = RtModel::build_trapezoidal(c, params_for(), kDt);
    ASSERT_TRUE(m) << m.error();
    const Node free = c.nodes.at("FREE");
    EXPECT_EQ(m->node_map[0], 0);
    EXPECT_EQ(m->node_map[free], -1);
    // The two nodes without a variable are ground and FREE.
    EXPECT_EQ(m->sys.n, c.node_count - 2);
    EXPECT_EQ(m->x.size(), m->sys.n);
    EXPECT_EQ(m->x_dc.size(), m->sys.n);
    EXPECT_EQ(m->node_index("FREE"), free);
    EXPECT_EQ(m->node_index("NOPE"), std::nullopt);
    // Every variable is reached by exactly one node in use, in circuit order.
    std::int64_t last = 0;
    // Starting at 1 skips ground; the numbers in use must run 1, 2, … n with no gaps, so the last
    // equals sys.n.
    for (std::size_t k = 1; k < m->node_map.size(); ++k) {
        if (m->node_map[k] < 0) continue;
        EXPECT_EQ(m->node_map[k], last + 1);
        last = m->node_map[k];
    }
    EXPECT_EQ(static_cast<std::uint64_t>(last), m->sys.n);

    for (int k = 0; k < 20; ++k) ASSERT_TRUE(m->step_pair(1.0, 0.0));
    EXPECT_GT(at(*m, "OUT"), 0.0);
    // A node with no variable, ground and an unknown name all read as 0 V rather than failing.
    EXPECT_EQ(at(*m, "FREE"), 0.0);
    EXPECT_EQ(at(*m, "GND"), 0.0);
    EXPECT_EQ(at(*m, "NOPE"), 0.0);
    EXPECT_EQ(m->node_name(free), "FREE");
    // Indices past the end give an empty name for both nodes and variables.
    EXPECT_EQ(m->node_name(c.node_count + 5), "");
    EXPECT_EQ(m->variable_name(static_cast<std::uint64_t>(m->node_map[c.nodes.at("OUT")])), "OUT");
    EXPECT_EQ(m->variable_name(m->sys.n + 1), "");
}

TEST(RtModelBuild, StartsAtTheDcPointWithCompanionsAtRest) {
    const Circuit c = engine_test::chain_board().circuit();
    auto m = RtModel::build_trapezoidal(c, params_for({{"VP", 10.0}}), kDt);
    ASSERT_TRUE(m) << m.error();
    // VP behind 0.1 Ω into the 20 kΩ divider, gmin on both nodes.
    const double g = 1e-4, vp = 100.0 / (10.0 + g + kGmin - g * g / (2.0 * g + kGmin));
    EXPECT_NEAR(at(*m, "VP"), vp, 1e-9);
    EXPECT_NEAR(at(*m, "DIV"), vp * g / (2.0 * g + kGmin), 1e-9);
    EXPECT_EQ(m->x, m->x_dc);
    EXPECT_EQ(m->x, m->x_prev);
    // Each companion is a consecutive pair of elements: its conductance at source − 1 and its
    // history current at source, both mirrored in the companion record.
    EXPECT_EQ(m->companions.size(), 2u);
    for (const RtCompanion& comp : m->companions) {
        const auto& r = std::get<R>(m->sys.elements[comp.source - 1]);
        const auto& s = std::get<Isrc>(m->sys.elements[comp.source]);
        EXPECT_EQ(r.g, comp.g);
        EXPECT_EQ(s.i, comp.i_hist);
    }
    // The trapezoid's companion conductance is C/(θ·dt) with θ = 0.5, here for 100 nF.
    EXPECT_NEAR(m->companions[0].g, 100e-9 / (0.5 * kDt), 1e-12);
    EXPECT_TRUE(m->ws.plan.has_value());
    EXPECT_TRUE(m->ws.use_limiting);
    EXPECT_EQ(m->noise_level, 0.0);
    EXPECT_EQ(m->noise_state, 0x2545f4914f6cdd1dULL);
    // Before any step the last change is infinite and largest_step reports index 0 with size 0.
    EXPECT_TRUE(std::isinf(m->last_change));
    EXPECT_EQ(m->largest_step(), (std::pair<std::size_t, double>{0, 0.0}));
}

// New values on the same topology: plan, companion currents, state and numbering all stay.
TEST(RtModelBuild, SameTopologyKeepsPlanAndState) {
    const Circuit c = engine_test::rc_board().circuit();
    auto m = RtModel::build_trapezoidal(c, params_for(), kDt);
    ASSERT_TRUE(m) << m.error();
    for (int k = 0; k < 30; ++k) ASSERT_TRUE(m->step_pair(1.0, 0.0));
    const auto fingerprint = m->ws.plan->fingerprint();
    const auto x = m->x;
    const auto map = m->node_map;
    // Taken after 30 samples, so a carried history current differs from the rest value.
    const double i_hist = m->companions[0].i_hist;

    ModelParams p = params_for();
    p.value_overrides["R1"] = 2000.0;
    ASSERT_TRUE(RtModel::from_dc(*m, c, p));
    ASSERT_TRUE(m->ws.plan.has_value());
    EXPECT_EQ(m->ws.plan->fingerprint(), fingerprint);
    EXPECT_EQ(m->x, x);
    EXPECT_EQ(m->node_map, map);
    EXPECT_EQ(m->companions[0].i_hist, i_hist);
    bool found = false;
    for (const Element& e : m->sys.elements) {
        // The override reaches the system as the conductance 1/2000.
        if (const auto* r = std::get_if<R>(&e); r != nullptr && r->g == 1.0 / 2000.0) found = true;
    }
    EXPECT_TRUE(found);

    // The next sample continues from the carried state through the new resistor.
    const double y0 = at(*m, "OUT");
    ASSERT_TRUE(m->step_pair(1.0, 0.0));
    // KCL at OUT with the companion pair: (y1 − 1)/2100 + gmin·y1 + g·y1 − i_hist = 0.
    const double g = m->companions[0].g;
    // Solving that KCL for y1 gives y1 = (i_hist + 1/2100)/(g + 1/2100 + gmin), where 2100 Ω is R1
    // plus the 100 Ω input.
    const double expected = (i_hist + 1.0 / 2100.0) / (g + 1.0 / 2100.0 + kGmin);
    // The new sample must move the output, so matching the expected value proves the carried state
    // was used.
    EXPECT_GT(std::abs(expected - y0), 1e-4);
    EXPECT_NEAR(at(*m, "OUT"), expected, 1e-6);
}

// A changed topology is planned anew and the state is carried over node by node.
TEST(RtModelBuild, ChangedTopologyCarriesStateByName) {
    const Circuit c = engine_test::chain_board().circuit();
    const ModelParams p = params_for({{"VP", 10.0}});
    auto m = RtModel::build_trapezoidal(c, p, kDt);
    ASSERT_TRUE(m) << m.error();
    for (int k = 0; k < 15; ++k) ASSERT_TRUE(m->step_differential(0.8));
    const double mid = at(*m, "MID"), out = at(*m, "OUT"), vp = at(*m, "VP");
    const auto dc_size = m->x_dc.size();

    ModelParams q = p;
    // With R3 and R4 gone DIV has no element, so it leaves the system and the count drops to
    // node_count − 2.
    q.excluded_components = {"R3", "R4"};  // DIV loses every element
    ASSERT_TRUE(RtModel::from_dc(*m, c, q));
    EXPECT_EQ(m->sys.n, c.node_count - 2);
    EXPECT_EQ(m->node_map[c.nodes.at("DIV")], -1);
    // Exact equality holds because values are carried by node name, not by variable index.
    EXPECT_EQ(at(*m, "MID"), mid);
    EXPECT_EQ(at(*m, "OUT"), out);
    EXPECT_EQ(at(*m, "VP"), vp);
    EXPECT_EQ(at(*m, "DIV"), 0.0);
    EXPECT_EQ(m->x_dc.size(), dc_size - 1);  // the operating point, renumbered with the state
    EXPECT_EQ(m->x_prev, m->x);
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(m->step_differential(0.8));
    EXPECT_TRUE(m->is_finite());
}

// A node whose only conductance cancels gmin exactly leaves no pivot plan.
TEST(RtModelBuild, SingularJacobianHasNoPlan) {
    testing::FixtureBoard b = engine_test::rc_board();
    b.comp("R9", "1M", board::kPartResistor, {{"1", "X"}, {"2", "GND"}})
        .comp("C9", "1n", board::kPartCapacitor, {{"1", "X"}, {"2", "GND"}});
    const Circuit c = b.circuit();
    auto m = RtModel::build_trapezoidal(c, params_for(), kDt);
    ASSERT_TRUE(m) << m.error();
    ModelParams p = params_for();
    // A conductance of −kGmin cancels gmin on X, and with C9 excluded X's diagonal is zero, so
    // planning the LU fails and from_dc passes its text out.
    p.value_overrides["R9"] = -1.0 / kGmin;
    p.excluded_components = {"C9"};
    const auto r = RtModel::from_dc(*m, c, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "FixedLu: singulárny Jacobián");
}

}  // namespace
}  // namespace solver
