// The engine facade over a whole-circuit engine.
#include <gtest/gtest.h>

#include "rt_fixtures.hpp"
#include "solver/rt_blocks/engine_facade.hpp"

namespace solver {
namespace {

using namespace rt_test;

TEST(RtFacade, ForwardsToTheWholeCircuitEngine) {
    testing::FixtureBoard b = engine_test::rc_board();
    b.net("FREE");
    const Circuit c = b.circuit();
    auto m = RtModel::build_trapezoidal(c, params_for(), kDt);
    ASSERT_TRUE(m) << m.error();
    EngineFacade f = EngineFacade::from_rt(std::move(*m));
    RtModel& rt = std::get<RtModel>(f.engine);
    for (int k = 0; k < 10; ++k) ASSERT_TRUE(rt.step_pair(1.0, 0.0));

    // Circuit node numbers, also for a node that is no variable.
    EXPECT_EQ(f.node_index("OUT"), c.nodes.at("OUT"));
    EXPECT_EQ(f.node_index("FREE"), c.nodes.at("FREE"));
    EXPECT_EQ(f.node_index("NOPE"), std::nullopt);
    EXPECT_EQ(f.node_value("OUT"), rt.node_voltage("OUT"));
    EXPECT_GT(f.node_value("OUT"), 0.0);
    EXPECT_EQ(f.node_value("NOPE"), 0.0);

    rt.newton_limit = 0;
    ASSERT_TRUE(rt.step_pair(1.0, 0.0));
    rt.newton_limit = 20;
    EXPECT_EQ(f.failures(), 1u);

    f.set_noise(true, 6);
    EXPECT_EQ(rt.noise_level, 1.0);
    EXPECT_EQ(rt.noise_state, 7u);
    f.set_noise(false, 9);
    EXPECT_EQ(rt.noise_level, 0.0);
    EXPECT_EQ(rt.noise_state, 9u);
    f.set_njfet_gate_drain(true);
    EXPECT_FALSE(rt.sys.njfet_gate_drain);

    ModelParams p = params_for();
    p.value_overrides["R1"] = 2000.0;
    EXPECT_TRUE(f.rebuild(c, p));
    p.input2_net = "NOPE";
    const auto r = f.rebuild(c, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "model: vstup 2");
}

}  // namespace
}  // namespace solver
