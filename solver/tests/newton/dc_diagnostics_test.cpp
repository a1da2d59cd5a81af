// Diagnostic entry points: operating points by name, the transient start stepper, debug step, Newton retries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../elab/fixture_board.hpp"
#include "circuit_fixtures.hpp"
#include "solver/board/part_names.hpp"
#include "solver/dc_start.hpp"
#include "solver/mna/newton.hpp"

namespace solver {
namespace {

using test::linear_targets;
using test::system_of;

// IN –R1– OUT –C1– GND with the model inputs on IN and AUX (AUX held by a 1k resistor).
testing::FixtureBoard rc_board(std::string_view r1 = "1k") {
    testing::FixtureBoard b;
    b.comp("R1", r1, board::kPartResistor, {{"1", "IN"}, {"2", "OUT"}})
        .comp("C1", "1u", board::kPartCapacitor, {{"1", "OUT"}, {"2", "GND"}})
        .comp("R2", "1k", board::kPartResistor, {{"1", "AUX"}, {"2", "GND"}});
    return b;
}

ModelParams rc_params() {
    ModelParams p;
    p.input1_net = "IN";
    p.input2_net = "AUX";
    p.input1_volts = 2.0;
    return p;
}

TEST(OperatingPointByName, MapsEveryNodeName) {
    const Circuit c = rc_board().circuit();
    const auto op = operating_point_by_name(c, rc_params(), std::nullopt);
    ASSERT_TRUE(op) << op.error();
    // DC form: 2 V behind 100 Ω on IN; the capacitor is open, so OUT follows IN.
    EXPECT_EQ(op->voltages.at("GND"), 0.0);
    EXPECT_NEAR(op->voltages.at("IN"), 2.0, 1e-5);
    EXPECT_NEAR(op->voltages.at("OUT"), 2.0, 1e-5);
    EXPECT_EQ(op->voltages.at("OUT"), op->x[c.nodes.at("OUT") - 1]);
    EXPECT_EQ(op->voltages.size(), c.nodes.size());

    const auto ladder = operating_point_ladder(c, rc_params(), std::nullopt);
    ASSERT_TRUE(ladder);
    EXPECT_NEAR(ladder->voltages.at("OUT"), 2.0, 1e-5);

    // Every rung fails the same way: the pending error names the last rung.
    ModelParams p = rc_params();
    p.opamp_gain = 1000.0;
    const auto bad = operating_point_ladder(rc_board("abc").circuit(), p, std::nullopt);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "gain 1000: R1: hodnota 'abc'");
    EXPECT_EQ(build_dc_system(rc_board("abc").circuit(), p).error(), "R1: hodnota 'abc'");
}

TEST(TransientStartStep, BackwardEulerChargesTheCapacitor) {
    const Circuit c = rc_board().circuit();
    auto start = dc_start_transient(c, rc_params(), 1e-4);
    ASSERT_TRUE(start) << start.error();
    EXPECT_EQ(start->node_voltage("OUT"), 0.0);
    EXPECT_EQ(start->node_voltage("GND"), 0.0);
    EXPECT_EQ(start->node_voltage("NOWHERE"), 0.0);

    // 1 V behind 100 Ω and 1k into 1 µF: a = dt/(1100 Ω · 1 µF) per backward-Euler step.
    const double a = 1e-4 / (1100.0 * 1e-6);
    double v = 0.0;
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(start->step_input(1.0));
        v = (v + a * 1.0) / (1.0 + a);
        EXPECT_NEAR(start->node_voltage("OUT"), v, 1e-5) << k;
    }
    // Balanced drive: +0.5 V on IN (AUX takes −0.5 V and does not reach OUT).
    ASSERT_TRUE(start->step_balanced(1.0));
    v = (v + a * 0.5) / (1.0 + a);
    EXPECT_NEAR(start->node_voltage("OUT"), v, 1e-5);
    EXPECT_LT(start->node_voltage("AUX"), -0.4);
}

TEST(TransientStartStep, GivesUpAfterSixHalvings) {
    const Circuit c = rc_board().circuit();
    auto start = dc_start_transient(c, rc_params(), 1e-4);
    ASSERT_TRUE(start);
    start->elements.push_back(Isrc{1, 0, std::nan("")});
    const auto before = start->x;
    const auto r = start->step_input(1.0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "transient krok nekonverguje: NR nekonvergovala");
    EXPECT_EQ(start->x, before);
}

TEST(DebugStep, ReportsSuccessOrTheLargestResiduals) {
    const Circuit c = rc_board().circuit();
    auto start = dc_start_transient(c, rc_params(), 1e-4);
    ASSERT_TRUE(start);
    ::testing::internal::CaptureStdout();
    debug_step(*start, 1.0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "debug_step: OK\n");

    start->elements.push_back(Isrc{c.nodes.at("OUT"), 0, std::nan("")});
    ::testing::internal::CaptureStdout();
    debug_step(*start, 1.0);
    const std::string text = ::testing::internal::GetCapturedStdout();
    // Three nodes: the NaN residual of OUT first, then the others by size.
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
              "debug_step: NR nekonvergovala\n  uzol OUT: f=NaN A, v=0\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
}

TEST(NewtonRetry, SecondAttemptStartsAgainWithASmallerClamp) {
    struct Case {
        double target;
        std::uint64_t max_iter;
        bool ok;
    };
    // 0.5 V: the first attempt converges. 5 V: 3 iterations of 1 V are not enough, the slow second
    // attempt gets there. 1000 V: neither does.
    const Case cases[] = {{0.5, 10, true}, {5.0, 3, true}, {1000.0, 3, false}};
    for (const auto& c : cases) {
        const auto sys = linear_targets({c.target});
        NewtonWorkspace ws(1);
        std::vector<double> x = {0.0};
        const auto r = newton_twice(sys, x, c.max_iter, ws);
        EXPECT_EQ(r.has_value(), c.ok) << c.target;
        if (c.ok) {
            EXPECT_NEAR(x[0], c.target, 1e-5);
        } else {
            EXPECT_EQ(r.error(), NrError::not_converged());
        }

        const auto s = solve_from(sys, std::vector<double>{0.0}, c.max_iter);
        EXPECT_EQ(s.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(s.error(), "NR nekonvergovala");
        }
    }
    const auto singular = system_of(1, {R{1, 0, -1e-9}});
    EXPECT_EQ(solve_from(singular, std::vector<double>{0.0}, 10).error(), "singulárna matica v stĺpci 0");
}

}  // namespace
}  // namespace solver
