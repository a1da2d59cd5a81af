// The per-sample block step allocates nothing once the block is built and warmed up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "rt_solve_fixtures.hpp"
#include "test_support/allocation_counter.hpp"

namespace solver {
namespace {

// The largest 64-bit value, passed as Block::step's argument wherever a step is meant to run to
// its end rather than be held.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// The sample index k is shared by the warm-up and counted loops, so the sine carries on without a
// jump. Warm-up steps are not counted, which lets first-use buffers fill. The function returns how
// many allocations happened during the counted steps, and every step must converge.
std::uint64_t allocations_while_stepping(Block& b, double amplitude, int warm_up, int counted) {
    int k = 0;
    const auto one = [&] {
        ++k;
        // A 1 kHz sine sampled at kDt, and k is already 1 on the first call. At 48 kHz that first
        // sample is amplitude·sin(2π/48), about 0.13·amplitude.
        const double u = amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * testing::kDt * k);
        testing::feed(b, {u});
        return b.step(kNoLimit).converged;
    };
    for (int i = 0; i < warm_up; ++i) EXPECT_TRUE(one());
    const std::uint64_t before = kuv::testing::allocation_count();
    for (int i = 0; i < counted; ++i) EXPECT_TRUE(one());
    return kuv::testing::allocation_count() - before;
}

TEST(RtSolveAllocation, LinearBlockStepsWithoutAllocating) {
    for (const bool sw_topology : {true, false}) {
        Block b = testing::rc_block(1000.0, 1e-6, 0.5, sw_topology);
        EXPECT_EQ(allocations_while_stepping(b, 1.0, 2, 200), 0U) << "topology " << sw_topology;
    }
}

TEST(RtSolveAllocation, DiodeClipperStepsWithoutAllocating) {
    Block b = testing::clipper_block(0.5);
    EXPECT_EQ(allocations_while_stepping(b, 3.0, 5, 200), 0U);
}

// Five warm-up steps, then a held step and a step that is forced to fail, with allocations counted
// across both.
TEST(RtSolveAllocation, HeldAndFailedStepsAllocateNothing) {
    Block b = testing::clipper_block(0.5);
    EXPECT_EQ(allocations_while_stepping(b, 3.0, 5, 5), 0U);
    testing::feed(b, {3.0});
    const std::uint64_t before = kuv::testing::allocation_count();
    EXPECT_TRUE(b.step(0).converged);  // held or nearly converged
    // Element 1 of the clipper is its first diode. A NaN saturation current makes every solve of
    // the next step fail.
    std::get<Diode>(b.mna.elements[1]).is_ = std::numeric_limits<double>::quiet_NaN();
    testing::feed(b, {-3.0});
    EXPECT_FALSE(b.step(kNoLimit).converged);  // every rung, then failure
    EXPECT_EQ(kuv::testing::allocation_count() - before, 0U);
}

// The fast path can be disabled for the whole process, so the test skips instead of failing.
TEST(RtSolveAllocation, FastBlockWithAFullCacheStepsWithoutAllocating) {
    Block b = testing::amp_block(true);
    if (!b.fast) GTEST_SKIP() << "fast path forbidden in this process";
    b.set_lu_cache_capacity(128);
    b.fast_iterations = 32;
    // The warm-up already visits every region; later new factorisations would refill slot buffers.
    EXPECT_EQ(allocations_while_stepping(b, 2.0, 48, 200), 0U);
    // At least one hit shows that the counted steps reused cached factorisations.
    EXPECT_GT(b.cache_hits, 0U);
}

}  // namespace
}  // namespace solver
