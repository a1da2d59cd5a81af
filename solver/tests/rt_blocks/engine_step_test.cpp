// Stepping a block engine: closed-form responses, prediction across blocks, decimation, reset, budget.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine_fixtures.hpp"
#include "solver/dc_start.hpp"
#include "test_support/allocation_counter.hpp"

namespace solver {
namespace {

using namespace engine_test;

// An RC low-pass seen through the 100 Ω input: the theta-method recursion, step for step.
TEST(EngineStep, RcStepResponseFollowsTheThetaRecursion) {
    const Circuit c = rc_board().circuit();
    const std::vector<BlockDesc> descs{desc("RC", {"IN", "OUT"})};
    for (const double theta : {0.5, 1.0}) {
        SCOPED_TRACE(theta);
        auto e = BlockEngine::with_theta(c, params_for(), descs, kDt, theta);
        ASSERT_TRUE(e) << e.error();
        double y = 0.0, u_prev = 0.0;
        for (int k = 0; k < 200; ++k) {
            const double u = k < 100 ? 1.0 : -0.5;
            ASSERT_TRUE(e->step(u, 0.0));
            y = rc_step(y, u_prev, u, 1000.0 + kInputOhms, 100e-9, kDt, theta);
            u_prev = u;
            ASSERT_NEAR(at(*e, c, "OUT"), y, 2e-7) << k;
        }
        EXPECT_EQ(e->counter, 200u);
    }
}

// Two stages in two blocks: the later block reads the earlier block's node of the same step.
// In the reverse order it reads the straight-line prediction 2·x_prev − x_prev2 instead.
TEST(EngineStep, PortsReadEarlierBlocksAndPredictLaterOnes) {
    const Circuit c = chain_board().circuit();
    const Node mid = c.nodes.at("MID");
    const double r2 = 2000.0 + 0.01;  // the port drives MID's copy through 0.01 Ω

    auto forward = BlockEngine::create(c, params_for(), std::vector{desc("A", {"IN", "MID"}), desc("B", {"OUT"})}, kDt);
    auto reverse = BlockEngine::create(c, params_for(), std::vector{out_reading_mid(), desc("A", {"IN", "MID"})}, kDt);
    ASSERT_TRUE(forward) << forward.error();
    ASSERT_TRUE(reverse) << reverse.error();
    double y1 = 0.0, y2 = 0.0, u_prev = 0.0, m_prev = 0.0;
    double x_prev = reverse->x[mid], x_prev2 = reverse->x[mid];
    for (int k = 0; k < 100; ++k) {
        const double u = std::sin(0.05 * k);
        ASSERT_TRUE(forward->step(u, 0.0));
        const double m = rc_step(y1, u_prev, u, 1000.0 + kInputOhms, 100e-9, kDt, 0.5);
        y2 = rc_step(y2, m_prev, m, r2, 47e-9, kDt, 0.5);
        y1 = m;
        u_prev = u;
        m_prev = m;
        ASSERT_NEAR(at(*forward, c, "MID"), y1, 2e-7) << k;
        ASSERT_NEAR(at(*forward, c, "OUT"), y2, 2e-7) << k;
        EXPECT_EQ(forward->blocks[1].port_values[0], forward->x[mid]);

        ASSERT_TRUE(reverse->step(u, 0.0));
        EXPECT_EQ(reverse->blocks[0].port_values[0], 2.0 * x_prev - x_prev2) << k;
        x_prev2 = x_prev;
        x_prev = reverse->x[mid];
    }
    // Without prediction the reverse order reads the previous sample's value.
    reverse->predict = false;
    const double held = reverse->x[mid];
    ASSERT_TRUE(reverse->step(0.0, 0.0));
    EXPECT_EQ(reverse->blocks[0].port_values[0], held);
}

// Decimation 4: the slow block runs on counters 0, 4, 8, …; its node holds in between; an
// earlier block reading it sees x_slow + (x_slow − x_slow_prev)·e/4.
TEST(EngineStep, SlowBlockRunsOncePerPeriod) {
    const Circuit c = chain_board().circuit();
    const Node out = c.nodes.at("OUT");
    // OUT's block first and slow: it reads MID (a later, fast block) by prediction.
    std::vector<BlockDesc> descs{out_reading_mid(true), desc("A", {"IN", "MID"})};
    auto e = BlockEngine::new_decimated(c, params_for(), descs, kDt, 4);
    ASSERT_TRUE(e) << e.error();
    ASSERT_EQ(e->slow_nodes, std::vector<std::uint64_t>{out});
    double solved_at = e->x[out];
    for (std::uint64_t k = 0; k < 12; ++k) {
        const double before = e->x[out];
        ASSERT_TRUE(e->step(1.0, 0.0));
        if (k % 4 == 0) {
            // Driven by the rising MID (predicted: on the very first step it still reads its DC value).
            if (k > 0) {
                EXPECT_NE(e->x[out], before) << k;
            }
            EXPECT_EQ(e->x_slow[out], e->x[out]) << k;
            solved_at = e->x[out];
        } else {
            EXPECT_EQ(e->x[out], solved_at) << k;
        }
        // The slow block's port on MID was written only when it ran.
        EXPECT_EQ(e->counter, k + 1);
    }
    // x_slow_prev trails x_slow by one period.
    const double last = e->x_slow[out];
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(e->step(1.0, 0.0));
    EXPECT_EQ(e->x_slow_prev[out], last);
    EXPECT_NE(e->x_slow[out], last);
}

TEST(EngineStep, FastBlockBeforeASlowOneReadsTheSlowExtrapolation) {
    const Circuit c = chain_board().circuit();
    const Node mid = c.nodes.at("MID");
    // A fast block on OUT reads MID, owned by the later slow block A.
    std::vector<BlockDesc> descs{out_reading_mid(), desc("A", {"IN", "MID"}, true)};
    auto e = BlockEngine::new_decimated(c, params_for(), descs, kDt, 4);
    ASSERT_TRUE(e) << e.error();
    for (std::uint64_t k = 0; k < 10; ++k) {
        const std::uint64_t phase = e->counter % 4;
        const double h = phase == 0 ? 1.0 : static_cast<double>(phase) / 4.0;
        const double expected = e->x_slow[mid] + (e->x_slow[mid] - e->x_slow_prev[mid]) * h;
        const double mid_before = e->x[mid];
        ASSERT_TRUE(e->step(1.0, 0.0));
        EXPECT_DOUBLE_EQ(e->blocks[0].port_values[0], expected) << k;
        if (phase != 0) {
            EXPECT_EQ(e->x[mid], mid_before) << k;
        }
    }
}

// Decimation 1: every step starts a period, so a slow block runs on every step, its slow
// histories follow every step and a block before it reads one whole step of extrapolation.
TEST(EngineStep, DecimationOneRunsSlowBlocksOnEveryStep) {
    const Circuit c = chain_board().circuit();
    const Node mid = c.nodes.at("MID");
    std::vector<BlockDesc> descs{out_reading_mid(), desc("A", {"IN", "MID"}, true)};
    auto e = BlockEngine::create(c, params_for(), descs, kDt);
    ASSERT_TRUE(e) << e.error();
    ASSERT_EQ(e->slow_nodes, (std::vector<std::uint64_t>{c.nodes.at("IN"), mid}));
    for (int k = 0; k < 8; ++k) {
        const double expected = 2.0 * e->x_slow[mid] - e->x_slow_prev[mid];
        const double slow_before = e->x_slow[mid];
        const double mid_before = e->x[mid];
        ASSERT_TRUE(e->step(1.0, 0.0));
        EXPECT_DOUBLE_EQ(e->blocks[0].port_values[0], expected) << k;
        EXPECT_NE(e->x[mid], mid_before) << k;
        EXPECT_EQ(e->x_slow[mid], e->x[mid]) << k;
        EXPECT_EQ(e->x_slow_prev[mid], slow_before) << k;
    }
}

TEST(EngineStep, ExtraInputsFeedPortsOfKindZero) {
    const Circuit c = chain_board().circuit();
    ModelParams p = params_for();
    // Input positions: 0 IN, 1 AUX, 2 DIV, 3 VP, 4 AUX, 5 OUT; the block holds IN and OUT.
    p.extra_inputs = {"DIV", "VP", "AUX", "OUT"};
    auto e = BlockEngine::create(c, p, std::vector{desc("O", {"IN", "MID", "OUT"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    const auto& ports = e->blocks[0].ports;
    std::size_t k5 = ports.size();
    for (std::size_t k = 0; k < ports.size(); ++k) {
        if (ports[k].kind == kPortEngineInput && ports[k].index == 5) k5 = k;
    }
    ASSERT_LT(k5, ports.size());
    const std::vector<double> extra{0.1, 0.2, 0.3, 0.4};
    e->step_with(0.0, 0.0, extra);
    EXPECT_EQ(e->blocks[0].port_values[k5], 0.4);
    e->step_with(0.0, 0.0, std::vector<double>{0.1, 0.2});
    EXPECT_EQ(e->blocks[0].port_values[k5], 0.0);
}

TEST(EngineStep, ResetReturnsToTheOperatingPointAndRepeatsTheRun) {
    const Circuit c = chain_board().circuit();
    auto e = BlockEngine::create(c, params_for({{"VP", 10.0}}), std::vector{desc("A", {"IN", "MID"}), desc("B", {"OUT", "DIV"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    auto run = [&] {
        std::vector<double> out;
        for (int k = 0; k < 50; ++k) {
            e->step(std::sin(0.3 * k), 0.0);
            out.push_back(at(*e, c, "OUT"));
        }
        return out;
    };
    const auto first = run();
    e->reset_to_operating_point();
    EXPECT_EQ(e->counter, 0u);
    EXPECT_EQ(e->x, e->x_dc);
    for (const auto* v : {&e->x_prev, &e->x_prev2, &e->x_slow, &e->x_slow_prev}) EXPECT_EQ(*v, e->x_dc);
    for (const Block& b : e->blocks) {
        EXPECT_EQ(b.x, b.x_dc);
        EXPECT_TRUE(std::isinf(b.last_change));
        for (const Companion& k : b.companions) {
            const double va = k.a == 0 ? 0.0 : b.x_dc[k.a - 1], vb = k.b == 0 ? 0.0 : b.x_dc[k.b - 1];
            EXPECT_EQ(k.i, k.g * (va - vb));
        }
    }
    EXPECT_EQ(run(), first);
}

TEST(EngineStep, FinitenessAndNodeLookup) {
    const Circuit c = rc_board().circuit();
    auto e = BlockEngine::create(c, params_for(), std::vector{desc("RC", {"IN", "OUT"})}, kDt);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->is_finite());
    for (const double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::nan("")}) {
        BlockEngine copy = e->clone();
        copy.x[c.nodes.at("OUT")] = bad;
        EXPECT_FALSE(copy.is_finite());
    }
    EXPECT_EQ(e->node_index("OUT"), c.nodes.at("OUT"));
    EXPECT_EQ(e->node_index("GND"), 0u);
    EXPECT_FALSE(e->node_index("NOWHERE"));
    e->step(1.0, 0.0);
    EXPECT_EQ(e->node_value("OUT"), at(*e, c, "OUT"));
    EXPECT_EQ(e->node_value("NOWHERE"), 0.0);
    BlockEngine empty;
    EXPECT_TRUE(empty.is_finite());
    EXPECT_FALSE(empty.node_index("OUT"));
}

// A step of dv on the capacitor node: every copy moves, the capacitor current does not jump,
// and the RC decays from the new voltage. Ground, unowned and unknown nodes change nothing.
TEST(EngineStep, PerturbNodeMovesEveryCopyConsistently) {
    const Circuit c = rc_board().circuit();
    auto e = BlockEngine::create(c, params_for(), std::vector{desc("RC", {"IN", "OUT"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    for (int k = 0; k < 20; ++k) e->step(1.0, 0.0);
    const BlockEngine before = e->clone();
    for (const std::uint64_t node : {std::uint64_t{0}, c.nodes.at("AUX"), c.node_count + 3}) {
        e->perturb_node(node, 0.5);
        EXPECT_EQ(e->x, before.x) << node;
        EXPECT_EQ(e->blocks[0].x, before.blocks[0].x) << node;
    }
    const Node out = c.nodes.at("OUT");
    e->perturb_node(out, 0.25);
    for (const auto& [now, was] : {std::pair{&e->x, &before.x}, {&e->x_prev, &before.x_prev},
                                   {&e->x_prev2, &before.x_prev2}, {&e->x_slow, &before.x_slow},
                                   {&e->x_slow_prev, &before.x_slow_prev}}) {
        EXPECT_DOUBLE_EQ((*now)[out], (*was)[out] + 0.25);
    }
    const Block& b = e->blocks[0];
    EXPECT_DOUBLE_EQ(b.x[1], before.blocks[0].x[1] + 0.25);
    EXPECT_DOUBLE_EQ(b.x_prev[1], before.blocks[0].x_prev[1] + 0.25);
    EXPECT_DOUBLE_EQ(b.companions[0].i, before.blocks[0].companions[0].i + b.companions[0].g * 0.25);
    EXPECT_TRUE(std::isinf(b.last_change));
    // The next sample is the trapezoidal step from the moved voltage with the capacitor current
    // of the last sample, which the perturbation leaves unchanged.
    const double r = 1000.0 + kInputOhms, cap = 100e-9, gmin = 1e-9;
    const double y = before.x[out];
    const double f0 = ((1.0 - y) / r - gmin * y) / cap;
    const double a = kDt / (r * cap), bg = kDt * gmin / cap;
    const double expected = (y + 0.25 + 0.5 * a * 1.0 + 0.5 * kDt * f0) / (1.0 + 0.5 * (a + bg));
    ASSERT_TRUE(e->step(1.0, 0.0));
    EXPECT_NEAR(e->x[out], expected, 2e-7);
}

// The capacitor turned round (its second end on the moved node): its history current moves the
// other way, and the next sample still continues without a jump in the capacitor current.
TEST(EngineStep, PerturbNodeAtTheSecondEndOfACapacitor) {
    testing::FixtureBoard board;
    board.comp("R1", "1k", board::kPartResistor, {{"1", "IN"}, {"2", "OUT"}})
        .comp("C1", "100n", board::kPartCapacitor, {{"1", "GND"}, {"2", "OUT"}})
        .net("AUX");
    const Circuit c = board.circuit();
    auto e = BlockEngine::create(c, params_for(), std::vector{desc("RC", {"IN", "OUT"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    for (int k = 0; k < 20; ++k) e->step(1.0, 0.0);
    const Node out = c.nodes.at("OUT");
    const double y = e->x[out];
    const Companion before = e->blocks[0].companions[0];
    const double start_before = e->blocks[0].x_start[1];
    ASSERT_EQ(before.a, 0u);
    e->perturb_node(out, 0.25);
    const Block& b = e->blocks[0];
    EXPECT_DOUBLE_EQ(b.companions[0].i, before.i - before.g * 0.25);
    EXPECT_DOUBLE_EQ(b.x_start[1], start_before + 0.25);
    const double r = 1000.0 + kInputOhms, cap = 100e-9, gmin = 1e-9;
    const double f0 = ((1.0 - y) / r - gmin * y) / cap;
    const double a = kDt / (r * cap), bg = kDt * gmin / cap;
    const double expected = (y + 0.25 + 0.5 * a * 1.0 + 0.5 * kDt * f0) / (1.0 + 0.5 * (a + bg));
    ASSERT_TRUE(e->step(1.0, 0.0));
    EXPECT_NEAR(e->x[out], expected, 2e-7);
}

TEST(EngineStep, BudgetSetterAndSkippingAHeldBlock) {
    const Circuit c = clipper_board().circuit();
    auto e = BlockEngine::create(c, params_for(), std::vector{desc("CL", {"IN", "OUT"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    struct Case {
        IterationBudget in;
        IterationBudget stored;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {{-3.0, 0.5}, {0.0, 1.0}},
        {{5.0, 2.0}, {5.0, 5.0}},
        {{nan, 0.2}, {0.0, 1.0}},
        {{4.0, nan}, {4.0, 4.0}},
        {{2.0, 40.0}, {2.0, 40.0}},
    };
    for (const Case& k : cases) {
        e->set_budget(k.in);
        ASSERT_TRUE(e->budget);
        EXPECT_EQ(e->budget->refill, k.stored.refill);
        EXPECT_EQ(e->budget->capacity, k.stored.capacity);
        EXPECT_EQ(e->budget_tokens, k.stored.capacity);
    }
    // Tokens below half the capacity (after the refill) and a held block: skipped and counted.
    e->set_budget(IterationBudget{0.0, 40.0});
    e->budget_tokens = 5.0;
    e->blocks[0].held = true;
    const auto x_before = e->x;
    EXPECT_TRUE(e->step(1.0, 0.0));
    EXPECT_EQ(e->blocks[0].held_steps, 1u);
    EXPECT_TRUE(std::isinf(e->blocks[0].last_change));
    EXPECT_EQ(e->x, x_before);
    EXPECT_EQ(e->blocks[0].port_values[0], 1.0);
    EXPECT_EQ(e->budget_work, 0u);
    // Not held: solved within its share of the tokens (a small input the predictor takes).
    e->blocks[0].held = false;
    e->step(0.001, 0.0);
    EXPECT_NE(e->x, x_before);
    EXPECT_EQ(e->blocks[0].held_steps, 1u);
    EXPECT_LE(e->budget_tokens, 5.0);
    e->set_budget(std::nullopt);
    EXPECT_FALSE(e->budget);
    EXPECT_EQ(e->budget_tokens, 0.0);
}

TEST(EngineStep, TimingAccumulatesPerBlock) {
    const Circuit c = clipper_board().circuit();
    auto e = BlockEngine::create(c, params_for(), std::vector{desc("CL", {"IN", "OUT"})}, kDt);
    ASSERT_TRUE(e);
    e->step(0.5, 0.0);
    EXPECT_EQ(e->blocks[0].step_nanos, 0u);
    e->timing = true;
    for (int k = 0; k < 20; ++k) e->step(std::sin(0.1 * k), 0.0);
    EXPECT_GT(e->blocks[0].step_nanos, 0u);
}

// The nonlinear block under backward Euler against the transient start's own BE steps
// (a whole-circuit Newton solve per step): the same circuit, the same rule.
TEST(EngineStep, DiodeClipperMatchesTheWholeCircuitReference) {
    const Circuit c = clipper_board().circuit();
    const ModelParams p = params_for();
    auto e = BlockEngine::with_theta(c, p, std::vector{desc("CL", {"IN", "OUT"})}, kDt, 1.0);
    auto ref = dc_start_transient(c, p, kDt);
    ASSERT_TRUE(e) << e.error();
    ASSERT_TRUE(ref) << ref.error();
    double peak = 0.0;
    for (int k = 0; k < 300; ++k) {
        const double u = 3.0 * std::sin(2.0 * M_PI * 1000.0 * k * kDt);
        ASSERT_TRUE(e->step(u, 0.0)) << k;
        ASSERT_TRUE(ref->step(u, 0.0, kDt));
        ASSERT_NEAR(at(*e, c, "OUT"), ref->node_voltage("OUT"), 1e-4) << k;
        peak = std::max(peak, std::fabs(at(*e, c, "OUT")));
    }
    EXPECT_GT(peak, 0.4);  // the diodes conduct
    EXPECT_LT(peak, 0.9);  // and clip
}

TEST(EngineStep, StepAllocatesNothing) {
    const Circuit rc = chain_board().circuit();
    const Circuit cl = clipper_board().circuit();
    auto linear = BlockEngine::new_decimated(rc, params_for(), std::vector{out_reading_mid(true), desc("A", {"IN", "MID"})}, kDt, 4);
    ModelParams fast = params_for();
    fast.sw_topology = true;
    auto clipper = BlockEngine::create(cl, fast, std::vector{desc("CL", {"IN", "OUT"})}, kDt);
    ASSERT_TRUE(linear) << linear.error();
    ASSERT_TRUE(clipper) << clipper.error();
    for (BlockEngine* e : {&*linear, &*clipper}) {
        e->set_lu_cache_capacity(8);
        for (Block& b : e->blocks) b.fast_iterations = 32;
        for (int k = 0; k < 20; ++k) e->step(std::sin(0.2 * k), 0.0);  // first factorisations
        e->timing = true;
        const auto before = kuv::testing::allocation_count();
        for (int k = 0; k < 500; ++k) e->step(4.0 * std::sin(0.05 * k), -0.1);
        EXPECT_EQ(kuv::testing::allocation_count(), before);
        e->reset_to_operating_point();
        EXPECT_EQ(kuv::testing::allocation_count(), before);
        EXPECT_TRUE(e->is_finite());
    }
}

}  // namespace
}  // namespace solver
