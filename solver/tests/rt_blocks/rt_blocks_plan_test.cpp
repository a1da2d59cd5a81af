// A block's LU plan covers the positions of devices that are off when it is made.
#include <gtest/gtest.h>

#include <vector>

#include "solver/rt_blocks/block_plan.hpp"

namespace solver {
namespace {

// Entries of pivot rows to the right of their pivots: where the coupling (0, 1) goes.
std::uint64_t upper_entries(const FixedLu& lu) {
    std::uint64_t total = 0;
    for (const auto& list : lu.upper) total += list.size();
    return total;
}

TEST(RtBlocksPlan, StructuralZerosJoinThePlanOnly) {
    // 2×2: the coupling (0, 1) is zero at the planning point but a device can write it.
    const std::vector<double> jm{2.0, 0.0, -1.0, 3.0};
    const std::vector<std::uint64_t> structure{0, 1, 2, 3};
    const auto plain = FixedLu::create(jm, 2);
    const auto over = plan_over_structure(jm, structure, 2);
    ASSERT_TRUE(plain && over);
    EXPECT_EQ(upper_entries(*plain), 0u);
    EXPECT_EQ(upper_entries(*over), 1u);
    // The real pivots still set the floor.
    EXPECT_NEAR(over->floor, plain->floor, plain->floor * 1e-9);

    // Nothing to add: the very plan of the values.
    const auto same = plan_over_structure(jm, std::vector<std::uint64_t>{0, 2, 3}, 2);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->fingerprint(), plain->fingerprint());
}

TEST(RtBlocksPlan, ASingularMatrixKeepsHavingNoPlan) {
    const std::vector<double> jm{1.0, 0.0, 0.0, 0.0};  // row 2 empty at its real values
    EXPECT_FALSE(FixedLu::create(jm, 2));
    EXPECT_FALSE(plan_over_structure(jm, std::vector<std::uint64_t>{0, 1, 2, 3}, 2));
}

}  // namespace
}  // namespace solver
