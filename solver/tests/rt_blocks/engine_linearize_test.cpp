// Linearisation: the probed state-space model reproduces the engine and leaves it as it was.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_fixtures.hpp"

namespace solver {
namespace {

using namespace engine_test;

// Gathers every companion's current i, block by block and in each block's companion order. This is
// the state layout the tests hand to a LinearModel.
std::vector<double> companion_state(const BlockEngine& e) {
    std::vector<double> s;
    for (const Block& b : e.blocks) {
        for (const Companion& k : b.companions) s.push_back(k.i);
    }
    return s;
}

// Runs the model from state s over the inputs and returns the outputs.
std::vector<double> run_model(const LinearModel& m, std::vector<double> s, const std::vector<double>& u) {
    // Each sample computes y = D·u + y0 + C·s from the old state, then next = A·s + B·u + x0, with
    // A stored row-major n×n. next is a separate buffer, so every row of the update reads the
    // unchanged s.
    std::vector<double> y, next(m.n);
    for (const double uk : u) {
        double out = m.D * uk + m.y0;
        for (std::size_t j = 0; j < m.n; ++j) out += m.C[j] * s[j];
        for (std::size_t i = 0; i < m.n; ++i) {
            next[i] = m.B[i] * uk + m.x0[i];
            for (std::size_t j = 0; j < m.n; ++j) next[i] += m.A[i * m.n + j] * s[j];
        }
        s = next;
        y.push_back(out);
    }
    return y;
}

std::vector<double> test_signal(int count) {
    std::vector<double> u;
    // Two incommensurate sines plus a unit impulse at k = 3, so the model is checked across many
    // frequencies at once.
    for (int k = 0; k < count; ++k) u.push_back(std::sin(0.07 * k) + 0.5 * std::cos(0.31 * k) + (k == 3 ? 1.0 : 0.0));
    return u;
}

// Two stages in two blocks plus a supplied divider: the model from the present companion
// currents gives the engine's own output sample for sample.
TEST(EngineLinearize, ModelReproducesTheEngine) {
    const Circuit c = chain_board().circuit();
    auto e = BlockEngine::create(c, params_for({{"VP", 10.0}}),
                                 std::vector{desc("A", {"IN", "MID"}), desc("B", {"OUT", "DIV"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    // Seven ramp steps move the engine away from its operating point before linearising, so the
    // model has to start from a nonzero companion state.
    for (int k = 0; k < 7; ++k) e->step(0.3 * k, 0.0);
    const Node out = c.nodes.at("OUT");
    const auto model = e->linearize(out);
    ASSERT_TRUE(model);
    // The two capacitors give two states, so A holds n² = 4 entries.
    ASSERT_EQ(model->n, 2u);
    EXPECT_EQ(model->A.size(), 4u);
    const auto u = test_signal(300);
    // The prediction starts from the present companion currents, so each following engine step
    // must match it to within 1e-9.
    const auto predicted = run_model(*model, companion_state(*e), u);
    for (std::size_t k = 0; k < u.size(); ++k) {
        ASSERT_TRUE(e->step(u[k], 0.0));
        ASSERT_NEAR(e->x[out], predicted[k], 1e-9) << k;
    }
}

TEST(EngineLinearize, ConstantSourcesOnlyMoveTheOffsets) {
    const Circuit c = chain_board().circuit();
    const std::vector<BlockDesc> descs{desc("A", {"IN", "MID"}), desc("B", {"OUT", "DIV"})};
    auto with = BlockEngine::create(c, params_for({{"VP", 10.0}}), descs, kDt);
    // VP at 10 V and VP at 0 V build the same circuit, and only the constant source differs
    // between them.
    auto without = BlockEngine::create(c, params_for({{"VP", 0.0}}), descs, kDt);
    ASSERT_TRUE(with && without);
    const auto div = c.nodes.at("DIV");
    const auto m1 = with->linearize(div);
    const auto m0 = without->linearize(div);
    ASSERT_TRUE(m1 && m0);
    // With VP at 10 V, DIV's offset is half the supply, 5 V. With VP at 0 V it is zero, while A,
    // B, C and D stay equal.
    EXPECT_NEAR(m1->y0, 5.0, 1e-3);
    EXPECT_NEAR(m0->y0, 0.0, 1e-12);
    for (std::size_t i = 0; i < m1->A.size(); ++i) EXPECT_NEAR(m1->A[i], m0->A[i], 1e-12);
    for (std::size_t i = 0; i < m1->n; ++i) {
        EXPECT_NEAR(m1->B[i], m0->B[i], 1e-12);
        EXPECT_NEAR(m1->C[i], m0->C[i], 1e-12);
    }
    EXPECT_NEAR(m1->D, m0->D, 1e-12);
}

TEST(EngineLinearize, WithoutCapacitorsOnlyTheDirectTermRemains) {
    testing::FixtureBoard b;
    b.comp("R1", "1k", board::kPartResistor, {{"1", "IN"}, {"2", "OUT"}})
        .comp("R2", "1k", board::kPartResistor, {{"1", "OUT"}, {"2", "GND"}})
        .net("AUX");
    const Circuit c = b.circuit();
    auto e = BlockEngine::create(c, params_for(), std::vector{desc("D", {"IN", "OUT"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    const auto m = e->linearize(c.nodes.at("OUT"));
    ASSERT_TRUE(m);
    // With no capacitors, the model has no states, so every matrix and vector is empty.
    EXPECT_EQ(m->n, 0u);
    EXPECT_TRUE(m->A.empty() && m->B.empty() && m->C.empty() && m->x0.empty());
    // Only the resistive divider remains: R2 over the total resistance including the input
    // resistor, 1000 / (100 + 1000 + 1000) ≈ 0.476.
    EXPECT_NEAR(m->D, 1000.0 / (kInputOhms + 2000.0), 1e-6);
    EXPECT_NEAR(m->y0, 0.0, 1e-12);
}

TEST(EngineLinearize, NonlinearBlockGivesNoModelAndNoChange) {
    const Circuit c = clipper_board().circuit();
    auto e = BlockEngine::create(c, params_for(), std::vector{desc("CL", {"IN", "OUT"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    // Five steps at 1 V move the diodes to a bias point before linearize is tried.
    for (int k = 0; k < 5; ++k) e->step(1.0, 0.0);
    const auto x = e->x;
    const auto s = companion_state(*e);
    const auto counter = e->counter;
    // The diodes make the block nonlinear, so no model comes back. State, companion currents and
    // counter must stay exactly as they were.
    EXPECT_FALSE(e->linearize(c.nodes.at("OUT")));
    EXPECT_EQ(e->x, x);
    EXPECT_EQ(companion_state(*e), s);
    EXPECT_EQ(e->counter, counter);
}

TEST(EngineLinearizeDeathTest, OutputNodeBeyondTheCircuitIsACallerBug) {
    const Circuit c = rc_board().circuit();
    auto e = BlockEngine::create(c, params_for(), std::vector{desc("RC", {"IN", "OUT"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    // Valid node indices run from 0 to node_count − 1, so node_count is the first index out of
    // range.
    EXPECT_DEATH((void)e->linearize(c.node_count), "output node beyond the node count");
}

TEST(EngineLinearize, RepeatableAndInvisibleToTheRun) {
    const Circuit c = chain_board().circuit();
    auto e = BlockEngine::create(c, params_for({{"VP", 10.0}}),
                                 std::vector{desc("B", {"OUT", "DIV"}), desc("A", {"IN", "MID"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    for (int k = 0; k < 9; ++k) e->step(std::sin(0.4 * k), 0.0);
    BlockEngine untouched = e->clone();
    const Node out = c.nodes.at("OUT");
    // Two linearisations in a row must give bit-identical models.
    const auto m1 = e->linearize(out);
    const auto m2 = e->linearize(out);
    ASSERT_TRUE(m1 && m2);
    EXPECT_EQ(m1->A, m2->A);
    EXPECT_EQ(m1->B, m2->B);
    EXPECT_EQ(m1->C, m2->C);
    EXPECT_EQ(m1->x0, m2->x0);
    EXPECT_EQ(m1->D, m2->D);
    EXPECT_EQ(m1->y0, m2->y0);
    EXPECT_EQ(e->counter, untouched.counter);
    EXPECT_EQ(e->x_prev2, untouched.x_prev2);
    // Fifty more steps on the linearised engine and on its untouched clone must agree exactly,
    // sample by sample.
    for (int k = 0; k < 50; ++k) {
        e->step(std::cos(0.2 * k), 0.0);
        untouched.step(std::cos(0.2 * k), 0.0);
        ASSERT_EQ(e->x, untouched.x) << k;
    }
}

}  // namespace
}  // namespace solver
