// The whole-circuit engine's retry ladder, its input resistance and its reset target after a
// change of numbering.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "rt_fixtures.hpp"
#include "solver/board/part_names.hpp"

namespace solver {
namespace {

using namespace rt_test;
using engine_test::rc_step;

// IN –R1 1k– OUT, anti-parallel diodes and 33 nF from OUT to ground: a hard input step sends the
// diodes from rest deep into conduction, which takes Newton many iterations over a whole sample
// and fewer over a part of it.
Circuit clipper_33n() {
    testing::FixtureBoard b;
    b.comp("R1", "1k", board::kPartResistor, {{"1", "IN"}, {"2", "OUT"}})
        .comp("D1", "1N4148", board::kPartDiode, {{"1", "GND"}, {"2", "OUT"}})
        .comp("D2", "1N4148", board::kPartDiode, {{"1", "OUT"}, {"2", "GND"}})
        .comp("C1", "33n", board::kPartCapacitor, {{"1", "OUT"}, {"2", "GND"}})
        .net("AUX");
    return b.circuit();
}

// OUT after `parts` samples of dt/parts from rest, each solved with iterations to spare: what one
// sample of dt split into that many sub-steps must give.
double smaller_step_reference(const Circuit& c, int parts, double u) {
    auto m = RtModel::build_trapezoidal(c, params_for(), kDt / parts);
    EXPECT_TRUE(m) << m.error();
    m->newton_limit = 200;
    for (int k = 0; k < parts; ++k) EXPECT_TRUE(m->step_pair(u, 0.0));
    EXPECT_EQ(m->retries, 0u);
    return at(*m, "OUT");
}

// With an iteration limit that the whole sample exceeds, the ladder goes on to the whole sample
// with twice the limit, then to halves, then to quarters, and the sample equals a solve at the
// step of the rung that succeeds: not that of any other rung.
TEST(RtModelLadder, LaterRungsTakeOverWhenTheFullStepFails) {
    struct Case {
        const char* what;
        double u;               // input step from rest [V]
        std::uint64_t limit;    // Newton iterations per solve
        int parts;              // the rung that succeeds
    };
    const Case cases[] = {
        {"full step fails, twice the iterations succeed", 5.0, 6, 1},
        {"full step fails, halves succeed", 5.0, 5, 2},
        {"halves fail, quarters succeed", 10.0, 7, 4},
    };
    const Circuit c = clipper_33n();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto m = RtModel::build_trapezoidal(c, params_for(), kDt);
        ASSERT_TRUE(m) << m.error();
        m->newton_limit = k.limit;
        ASSERT_TRUE(m->step_pair(k.u, 0.0));
        EXPECT_EQ(m->retries, 1u);
        EXPECT_EQ(m->holds, 0u);
        EXPECT_NEAR(at(*m, "OUT"), smaller_step_reference(c, k.parts, k.u), 1e-6);
        for (const int other : {1, 2, 4}) {
            if (other != k.parts) {
                const double apart = other == 1 ? 1e-3 : 2e-4;
                EXPECT_GT(std::fabs(at(*m, "OUT") - smaller_step_reference(c, other, k.u)), apart) << other;
            }
        }
        EXPECT_GT(m->last_change, 0.1);
        EXPECT_TRUE(std::isfinite(m->last_change));
        for (const RtCompanion& comp : m->companions) {
            EXPECT_EQ(std::get<R>(m->sys.elements[comp.source - 1]).g, comp.g);  // full-step conductance back
        }
        // The engine runs on with its usual limit.
        m->newton_limit = 20;
        for (int s = 0; s < 20; ++s) ASSERT_TRUE(m->step_pair(k.u, 0.0));
        EXPECT_EQ(m->holds, 0u);
    }
}

// The inputs are driven through the record's own input resistance: an RC low-pass behind it
// follows the theta recursion with that resistance in series, whatever its value.
TEST(RtModelLadder, InputsDriveThroughTheRecordsInputResistance) {
    const Circuit c = engine_test::rc_board().circuit();
    for (const double ohms : {100.0, 0.01, 47.0, 1000.0}) {
        SCOPED_TRACE(ohms);
        ModelParams p = params_for();
        p.input_resistance = ohms;
        auto m = RtModel::build_trapezoidal(c, p, kDt);
        ASSERT_TRUE(m) << m.error();
        double y = 0.0, u_prev = 0.0;
        for (int k = 0; k < 200; ++k) {
            const double u = k < 100 ? 1.0 : -0.5;
            ASSERT_TRUE(m->step_pair(u, 0.0));
            y = rc_step(y, u_prev, u, 1000.0 + ohms, 100e-9, kDt, 0.5);
            u_prev = u;
            ASSERT_NEAR(at(*m, "OUT"), y, 1e-6) << k;
        }
    }
}

// A change of parameters that renumbers the variables without changing their count: one node leaves
// the system (B loses its only resistor and capacitor) and another joins it (EXT becomes an
// auxiliary input), so every node between them moves by one place. A reset afterwards returns
// every node to its own operating point.
TEST(RtModelLadder, ResetAfterRenumberingReturnsEachNodeToItsOperatingPoint) {
    testing::FixtureBoard b;
    b.comp("R1", "1k", board::kPartResistor, {{"1", "IN"}, {"2", "MID"}})
        .comp("C1", "100n", board::kPartCapacitor, {{"1", "MID"}, {"2", "GND"}})
        .comp("R5", "1k", board::kPartResistor, {{"1", "B"}, {"2", "GND"}})
        .comp("C5", "1n", board::kPartCapacitor, {{"1", "B"}, {"2", "GND"}})
        .comp("R3", "10k", board::kPartResistor, {{"1", "VS"}, {"2", "DIV"}})
        .comp("R4", "30k", board::kPartResistor, {{"1", "DIV"}, {"2", "GND"}})
        .net("AUX")
        .net("EXT");
    const Circuit c = b.circuit();
    const ModelParams p = params_for({{"VS", 10.0}});
    auto m = RtModel::build_trapezoidal(c, p, kDt);
    ASSERT_TRUE(m) << m.error();
    const std::vector<std::string_view> kept{"AUX", "DIV", "IN", "MID", "VS"};
    std::map<std::string_view, double> dc;
    for (const std::string_view net : kept) dc[net] = at(*m, net);
    EXPECT_NEAR(dc["DIV"], 7.5, 1e-3);
    for (int k = 0; k < 15; ++k) ASSERT_TRUE(m->step_pair(0.8, 0.0));
    const auto old_map = m->node_map;
    const auto n = m->sys.n;

    ModelParams q = p;
    q.excluded_components = {"R5", "C5"};
    q.extra_inputs = {"EXT"};
    ASSERT_TRUE(RtModel::from_dc(*m, c, q));
    ASSERT_EQ(m->sys.n, n);
    ASSERT_NE(m->node_map, old_map);
    ASSERT_NE(m->node_map[c.nodes.at("DIV")], old_map[c.nodes.at("DIV")]);

    m->reset();
    for (const std::string_view net : kept) EXPECT_NEAR(at(*m, net), dc[net], 1e-12) << net;
    EXPECT_EQ(at(*m, "EXT"), 0.0);
    // From rest with no input the reset state holds.
    ASSERT_TRUE(m->step_pair(0.0, 0.0));
    EXPECT_NEAR(at(*m, "DIV"), dc["DIV"], 1e-6);
    EXPECT_NEAR(at(*m, "MID"), dc["MID"], 1e-6);
}

}  // namespace
}  // namespace solver
