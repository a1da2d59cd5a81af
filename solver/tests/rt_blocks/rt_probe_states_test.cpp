// Finite-difference state probes: equal to the exact linear model on a linear engine, to the
// closed-form small-signal model on a nonlinear one, and the engine is left as it was.
#include <gtest/gtest.h>

#include <cmath>

#include "rt_probe_fixtures.hpp"
#include "solver/mna/mna_system.hpp"
#include "solver/mna/numeric.hpp"

namespace solver {
namespace {

using namespace engine_test;
using probe_test::companion_state;
using probe_test::EngineSnapshot;

// Two RC stages in two blocks with a supplied divider, stepped away from its operating point.
struct ChainEngine {
    Circuit circuit = chain_board().circuit();
    BlockEngine engine;

    ChainEngine() {
        auto e = BlockEngine::create(circuit, params_for({{"VP", 10.0}}),
                                     std::vector{desc("A", {"IN", "MID"}), desc("B", {"OUT", "DIV"})}, kDt);
        EXPECT_TRUE(e) << e.error();
        engine = std::move(*e);
        for (int k = 0; k < 9; ++k) engine.step(0.4 * k - 1.0, 0.0);
    }
    std::uint64_t node(const char* net) const { return circuit.nodes.at(net); }
};

TEST(ProbeStates, LinearEngineMatchesTheExactLinearisation) {
    ChainEngine f;
    const std::uint64_t out = f.node("OUT");
    const std::vector<std::uint64_t> outputs{out, f.node("MID"), f.node("DIV")};
    const auto exact = f.engine.linearize(out);
    ASSERT_TRUE(exact);
    const auto p = f.engine.probe_states(outputs, 0, 1e-3);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->n, 2u);
    ASSERT_EQ(p->u, 1u);
    ASSERT_EQ(p->m, 3u);
    ASSERT_EQ(p->a.size(), 4u);
    ASSERT_EQ(p->b.size(), 2u);
    ASSERT_EQ(p->c.size(), 6u);
    ASSERT_EQ(p->d.size(), 3u);
    const auto tol = [](double ref) { return 1e-7 * std::max(std::abs(ref), 1e-6); };
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(p->a[i], exact->A[i], tol(exact->A[i])) << i;
    for (std::size_t j = 0; j < 2; ++j) {
        EXPECT_NEAR(p->b[j], exact->B[j], tol(exact->B[j])) << j;
        EXPECT_NEAR(p->c[j], exact->C[j], tol(exact->C[j])) << j;  // output row 0 is OUT
    }
    EXPECT_NEAR(p->d[0], exact->D, tol(exact->D));

    // The zero-input run from the present state: s' = A·x0 + offset, y = C·x0 + y0.
    const auto s = companion_state(f.engine);
    ASSERT_EQ(p->x0, s);
    for (std::size_t j = 0; j < 2; ++j) {
        const double next = exact->A[j * 2] * s[0] + exact->A[j * 2 + 1] * s[1] + exact->x0[j];
        EXPECT_NEAR(p->drift[j], next - s[j], 1e-12 + 1e-9 * std::abs(next)) << j;
    }
    EXPECT_NEAR(p->y0[0], exact->C[0] * s[0] + exact->C[1] * s[1] + exact->y0, 1e-9);
    EXPECT_NEAR(p->y0[2], 5.0, 1e-3);  // the divider holds half the supply
    for (std::size_t j = 0; j < 2; ++j) EXPECT_NEAR(p->c[4 + j], 0.0, 1e-9);
}

TEST(ProbeStates, EngineIsLeftAsItWasAndStepsOnAsPredicted) {
    ChainEngine f;
    const std::vector<std::uint64_t> outputs{f.node("OUT")};
    const EngineSnapshot before(f.engine);
    const auto p = f.engine.probe_states(outputs, 0, 1e-3);
    ASSERT_TRUE(p);
    EXPECT_TRUE(EngineSnapshot(f.engine) == before);

    // The next zero-input step lands where the probe's nominal run did.
    ASSERT_TRUE(f.engine.step(0.0, 0.0));
    const auto s = companion_state(f.engine);
    for (std::size_t j = 0; j < p->n; ++j) EXPECT_NEAR(s[j], p->x0[j] + p->drift[j], 1e-15) << j;
    EXPECT_NEAR(f.engine.x[outputs[0]], p->y0[0], 1e-12);
}

TEST(ProbeStates, WithoutCapacitorsOnlyTheDirectTermIsMeasured) {
    testing::FixtureBoard b;
    b.comp("R1", "1k", board::kPartResistor, {{"1", "IN"}, {"2", "OUT"}})
        .comp("R2", "1k", board::kPartResistor, {{"1", "OUT"}, {"2", "GND"}})
        .net("AUX");
    const Circuit c = b.circuit();
    auto e = BlockEngine::create(c, params_for(), std::vector{desc("D", {"IN", "OUT"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    const std::vector<std::uint64_t> outputs{c.nodes.at("OUT")};
    const auto p = e->probe_states(outputs, 0, 1e-3);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->n, 0u);
    EXPECT_TRUE(p->a.empty() && p->b.empty() && p->c.empty() && p->drift.empty() && p->x0.empty());
    ASSERT_EQ(p->d.size(), 1u);
    EXPECT_NEAR(p->d[0], 1000.0 / (kInputOhms + 2000.0), 1e-6);
    EXPECT_NEAR(p->y0[0], 0.0, 1e-12);
}

// IN and X feed OUT through 1 kΩ each, 1 kΩ to ground: input 0 and the extra input act alike.
TEST(ProbeStates, ExtraInputsFollowInputZero) {
    testing::FixtureBoard b;
    b.comp("R1", "1k", board::kPartResistor, {{"1", "IN"}, {"2", "OUT"}})
        .comp("R2", "1k", board::kPartResistor, {{"1", "X"}, {"2", "OUT"}})
        .comp("R3", "1k", board::kPartResistor, {{"1", "OUT"}, {"2", "GND"}})
        .net("AUX");
    const Circuit c = b.circuit();
    ModelParams params = params_for();
    params.extra_inputs = {"X"};
    auto e = BlockEngine::create(c, params, std::vector{desc("D", {"IN", "X", "OUT"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    const std::vector<std::uint64_t> outputs{c.nodes.at("OUT")};
    const auto p = e->probe_states(outputs, 1, 1e-3);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->u, 2u);
    const double expected = 1000.0 / (2.0 * 1000.0 + 1000.0 + kInputOhms);
    EXPECT_NEAR(p->d[0], expected, 1e-6);
    EXPECT_NEAR(p->d[1], expected, 1e-6);
}

TEST(ProbeStates, PredictedPortsGiveNoProbeAndNoChange) {
    const Circuit c = chain_board().circuit();
    // B reads MID, which the later block A solves: that port is fed with a predicted value.
    auto e = BlockEngine::create(c, params_for(), std::vector{out_reading_mid(), desc("A", {"IN", "MID"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    for (int k = 0; k < 3; ++k) e->step(0.5, 0.0);
    const auto links = e->predicted_links();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].first, "B");
    EXPECT_EQ(links[0].second, "A");
    const EngineSnapshot before(*e);
    const std::vector<std::uint64_t> outputs{c.nodes.at("OUT")};
    EXPECT_FALSE(e->probe_states(outputs, 0, 1e-3));
    EXPECT_FALSE(e->probe_lure(outputs, 0, {}, 1e-3, 1e-8));
    EXPECT_TRUE(EngineSnapshot(*e) == before);

    // The same blocks in solving order read only earlier nodes.
    auto ordered = BlockEngine::create(c, params_for(), std::vector{desc("A", {"IN", "MID"}), out_reading_mid()}, kDt);
    ASSERT_TRUE(ordered) << ordered.error();
    EXPECT_TRUE(ordered->predicted_links().empty());
    EXPECT_TRUE(ordered->probe_states(outputs, 0, 1e-3));
}

TEST(ProbeStates, StatePerturbationHasAFloor) {
    struct Case {
        double x0, rel, expected;
    };
    for (const Case& k : {Case{0.0, 1e-3, 1e-9}, Case{2.0, 1e-3, 2e-3}, Case{-2.0, 1e-3, 2e-3},
                          Case{1e-9, 1e-4, 1e-10}, Case{1e-6, 0.5, 5e-7}}) {
        EXPECT_DOUBLE_EQ(state_perturbation(k.x0, k.rel), k.expected) << k.x0 << " " << k.rel;
    }
}

// IN –R1 1k– OUT with anti-parallel diodes and 1 µF to ground, charged to a conducting point
// (the capacitor holds it through the probe's zero-input step). One trapezoidal step
// linearised by hand: node equations G·dv = (gp·du, di) with the diodes' small-signal
// conductance at the nominal step's solution, and i' = 2·gc·v_out − i.
TEST(ProbeStates, NonlinearEngineMatchesTheSmallSignalModel) {
    testing::FixtureBoard board;
    board.comp("R1", "1k", board::kPartResistor, {{"1", "IN"}, {"2", "OUT"}})
        .comp("D1", "1N4148", board::kPartDiode, {{"1", "GND"}, {"2", "OUT"}})
        .comp("D2", "1N4148", board::kPartDiode, {{"1", "OUT"}, {"2", "GND"}})
        .comp("C1", "1u", board::kPartCapacitor, {{"1", "OUT"}, {"2", "GND"}})
        .net("AUX");
    const Circuit c = board.circuit();
    auto e = BlockEngine::create(c, params_for(), std::vector{desc("CL", {"IN", "OUT"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    for (int k = 0; k < 200; ++k) e->step(1.2, 0.0);
    const std::vector<std::uint64_t> outputs{c.nodes.at("OUT")};
    const auto p = e->probe_states(outputs, 0, 1e-4);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->n, 1u);

    const double v = p->y0[0];
    // Both diodes join OUT and ground: their voltage is ±v.
    const auto volts = [&](Node n) { return n == 0 ? 0.0 : v; };
    double gd = 0.0;
    int diodes = 0;
    for (const Element& el : e->blocks[0].mna.elements) {
        if (const auto* d = std::get_if<Diode>(&el)) {
            ASSERT_FALSE(d->vz);
            const double nvt = d->n * kVt;
            gd += d->is_ / nvt * std::exp((volts(d->a) - volts(d->k)) / nvt);
            ++diodes;
        }
    }
    ASSERT_EQ(diodes, 2);
    ASSERT_GT(gd, 1e-3) << "the forward diode conducts more than R1";
    const double gp = 1.0 / kInputOhms, g1 = 1e-3, gc = 1e-6 / (0.5 * kDt);
    const double g11 = gp + g1 + kGmin, g22 = g1 + gc + gd + kGmin;
    const double det = g11 * g22 - g1 * g1;
    const double z_out_out = g11 / det, z_out_in = g1 / det;
    const double a = 2.0 * gc * z_out_out - 1.0, b = 2.0 * gc * z_out_in * gp;
    EXPECT_NEAR(p->a[0], a, 1e-4 * std::abs(a));
    EXPECT_NEAR(p->b[0], b, 1e-4 * std::abs(b));
    EXPECT_NEAR(p->c[0], z_out_out, 1e-4 * z_out_out);
    EXPECT_NEAR(p->d[0], z_out_in * gp, 1e-4 * z_out_in * gp);
}

}  // namespace
}  // namespace solver
