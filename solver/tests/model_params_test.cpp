// The default parameter record and its deep copy.
#include <gtest/gtest.h>

#include "solver/model_params.hpp"

namespace solver {
namespace {

// Two separate calls must give equal containers. The concrete values are then pinned one by one.
TEST(ModelParams, DefaultsAreReproducibleAndHoldTheRecordDefaults) {
    const ModelParams a = ModelParams::defaults();
    const ModelParams b = ModelParams::defaults();
    EXPECT_EQ(a.pot_positions, b.pot_positions);
    EXPECT_EQ(a.switch_states, b.switch_states);
    EXPECT_EQ(a.dc_shorted_caps, b.dc_shorted_caps);
    ASSERT_EQ(a.supplies.size(), 2u);
    // Each supply is a name and voltage pair, so the rails are +20 and −20.
    EXPECT_EQ(a.supplies[0].second, 20.0);
    EXPECT_EQ(a.supplies[1].second, -20.0);
    for (const auto& [name, pos] : a.pot_positions) EXPECT_EQ(pos, 0.5) << name;
    ASSERT_EQ(a.switch_states.size(), 3u);
    EXPECT_EQ(a.opamp_gain, 45000.0);
    EXPECT_EQ(a.opamp_slew, 1.6e7);
    EXPECT_EQ(a.crossover_depth, 0.5);
    EXPECT_EQ(a.diode_rs, 20.0);
    EXPECT_EQ(a.seed, 1u);
    EXPECT_EQ(a.input_resistance, 100.0);
    EXPECT_TRUE(a.supplies_on);
    EXPECT_FALSE(a.two_stage_opamps || a.spread_on || a.noise_on || a.sw_topology);
    EXPECT_FALSE(a.tolerance_table);
}

TEST(ModelParams, CloneIsDeepButBorrowsTheToleranceTable) {
    // static keeps the rows alive beyond any ModelParams span that points to them.
    static const ToleranceRow rows[] = {{"R1", -0.05, 0.05}};
    ModelParams a = ModelParams::defaults();
    a.tolerance_table = std::span<const ToleranceRow>(rows);
    a.followers = {"Q1"};
    // The containers in b are edited after clone, and a must not see those edits. tolerance_table
    // is a span, so b still points at the same rows array.
    ModelParams b = a.clone();
    b.followers.push_back("Q2");
    b.pot_positions["RV_NEW"] = 0.1;
    b.supplies[0].first = "CHANGED";
    EXPECT_EQ(a.followers.size(), 1u);
    EXPECT_FALSE(a.pot_positions.contains("RV_NEW"));
    EXPECT_NE(a.supplies[0].first, "CHANGED");
    ASSERT_TRUE(b.tolerance_table);
    EXPECT_EQ(b.tolerance_table->data(), rows);
}

}  // namespace
}  // namespace solver
