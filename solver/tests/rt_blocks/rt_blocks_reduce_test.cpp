// The condensed form of a block's linear part, checked against solving the full block.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "rt_blocks_fixtures.hpp"
#include "test_support/allocation_counter.hpp"

namespace solver {
namespace {

using rt_test::kPortG;
// The time step of every block built in this file.
constexpr double kDt = 1.0 / 96000.0;

// A diode clamp in the middle of an RC ladder: only node 3 touches a device.
std::vector<Element> clamp_elements() {
    // Nodes 1–4 form the ladder. R{1, 0, kPortG} is the port resistor of node 1, and the diode at
    // element index 3 is the only device.
    return {R{1, 0, kPortG}, R{1, 2, 1e-3},  R{2, 3, 5e-4}, Diode{3, 0, 1e-14, 1.0, std::nullopt},
            R{3, 4, 2e-4},   R{4, 0, 1e-4}};
}
std::vector<CapacitorEntry> clamp_capacitors() { return {{2, 0, 100e-9}, {4, 0, 10e-9}, {1, 2, 1e-9}}; }

Block clamp_block(std::vector<Element> elements = clamp_elements()) {
    // Four nodes, one port at node 1, zero start voltages, theta 0.5, and the last flag asks for
    // the condensed form.
    auto b = Block::build(4, std::move(elements), clamp_capacitors(), {{1, kPortG}}, std::vector<double>(4, 0.0),
                          kDt, 0.5, false, true);
    EXPECT_TRUE(b) << b.error();
    return std::move(*b);
}

// Damped Newton: steps limited to 0.2 V so the diode converges from any start.
void newton(const MnaSystem& sys, std::vector<double>& x) {
    const std::size_t n = sys.n;
    // Runs at most 200 iterations; `FAIL` records the failure if none converges.
    for (int it = 0; it < 200; ++it) {
        std::vector<double> jm(n * n, 0.0), f(n, 0.0);
        eval_mna(sys, x, no_history, 1.0, jm, f);
        for (double& v : f) v = -v;
        ASSERT_TRUE(dense_lu(jm, f, n));
        double big = 0.0;
        for (double d : f) big = std::max(big, std::abs(d));
        // With a largest step of 1.0 V, `scale` is 0.2, so every node moves a fifth of its step
        // and the direction is kept.
        const double scale = big > 0.2 ? 0.2 / big : 1.0;
        for (std::size_t i = 0; i < n; ++i) x[i] += scale * f[i];
        // The test runs after the step is applied, so the last tiny update is included.
        if (big < 1e-13) return;
    }
    FAIL() << "no convergence";
}

TEST(RtBlocksReduce, KeptAndEliminatedNodesFollowTheDevices) {
    const Block b = clamp_block();
    ASSERT_TRUE(b.reduced.has_value());
    const ReducedForm& r = *b.reduced;
    EXPECT_EQ(r.kept, (std::vector<std::uint64_t>{3}));
    EXPECT_EQ(r.eliminated, (std::vector<std::uint64_t>{1, 2, 4}));
    // `kept_pos` is indexed by block node 0–4. Node 3 maps to 1 and every other entry is 0.
    EXPECT_EQ(r.kept_pos, (std::vector<std::uint64_t>{0, 0, 0, 1, 0}));
    EXPECT_EQ(r.devices, (std::vector<std::uint64_t>{3}));
    EXPECT_EQ(r.source_elems, (std::vector<std::uint64_t>{7, 9, 11, 12}));
    EXPECT_EQ(r.companion_mask, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0}));
    // Inside the condensed system the diode's node 3 is renumbered to 1, its only unknown.
    EXPECT_EQ(element_text(r.system.elements[0]), element_text(Diode{1, 0, 1e-14, 1.0, std::nullopt}));
    EXPECT_EQ(r.system.n, 1u);
    EXPECT_EQ(b.ws.dx.size(), 1u);  // the Newton workspace works on the kept node only
    EXPECT_EQ(r.depth, 0u);
    EXPECT_EQ(r.loaded_depth, 0u);  // the build evaluated the kept system once
}

TEST(RtBlocksReduce, CondensedSolveMatchesTheFullBlockAtEveryDepth) {
    for (const std::uint64_t k : {1u, 2u, 4u, 8u}) {
        Block b = clamp_block();
        b.port_before = {1.5};
        b.port_now = {2.0};
        b.interpolate_sources(1.0);
        // A start far from the solution, together with non-zero histories, gives every source a
        // value.
        b.x = {1.9, 1.2, 0.55, 0.1};
        b.companions[0].i = 1e-3;
        b.companions[1].i = -2e-4;
        b.companions[2].i = 5e-5;
        b.scale_companions(k);
        rt_test::load_companions(b);
        ReducedForm& r = *b.reduced;
        // k = 1, 2, 4, 8 give depths 0, 1, 2, 3.
        EXPECT_EQ(r.depth, static_cast<std::uint64_t>(std::countr_zero(k))) << k;

        // The reference solves the whole 4-node system with the same damped Newton.
        std::vector<double> full = b.x;
        newton(b.mna, full);

        // The sources are loaded into the condensed system, its single node is solved from 0.5 V,
        // and all four node voltages are expanded back.
        Block::port_inputs(r, b.mna);
        r.x_kept = {0.5};
        newton(r.system, r.x_kept);
        std::vector<double> x(4, 0.0);
        Block::port_outputs(r, x);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(x[i], full[i], 1e-10) << "k " << k << " node " << i + 1;
    }
}

TEST(RtBlocksReduce, SubStepCountsPickTheDeepestLevelAtMost) {
    Block b = clamp_block();
    // Depth is k's trailing-zero count capped at 3. 16 gives 4, capped to 3. 6 = 2·3 gives 1, not
    // the 2 of floor(log2 6).
    for (const auto& [k, depth] : {std::pair{1u, 0u}, {2u, 1u}, {4u, 2u}, {8u, 3u}, {16u, 3u}, {6u, 1u}}) {
        b.scale_companions(k);
        EXPECT_EQ(b.reduced->depth, depth) << k;
    }
}

TEST(RtBlocksReduce, NoCondensedFormWithoutAnEliminatedOrKeptNode) {
    // The only node carries the diode, so nothing is left to eliminate.
    auto every_node = Block::build(1, {Diode{1, 0, 1e-14, 1.0, std::nullopt}, R{1, 0, 1e-3}}, {{1, 0, 1e-9}},
                                   {}, {0.0}, kDt, 0.5, false, true);
    ASSERT_TRUE(every_node) << every_node.error();
    EXPECT_FALSE(every_node->reduced.has_value());
    // A purely linear block has no device node to keep, and its workspace keeps both nodes.
    auto linear = rt_test::RcLowPass{}.build(kDt, 0.5, false, true);
    ASSERT_TRUE(linear) << linear.error();
    EXPECT_FALSE(linear->reduced.has_value());
    EXPECT_EQ(linear->ws.dx.size(), 2u);
}

TEST(RtBlocksReduce, GyratorNodesAreKept) {
    auto elements = clamp_elements();
    // The gyrator spans nodes 2 and 4, which join node 3 among the kept nodes in ascending order.
    elements.emplace_back(Gyr{2, 0, 4, 0, 1e-4});
    const Block b = clamp_block(std::move(elements));
    ASSERT_TRUE(b.reduced);
    EXPECT_EQ(b.reduced->kept, (std::vector<std::uint64_t>{2, 3, 4}));
    EXPECT_EQ(b.reduced->eliminated, (std::vector<std::uint64_t>{1}));
}

TEST(RtBlocksReduce, SingularEliminatedNetworkFailsTheBuild) {
    auto elements = clamp_elements();
    // A NaN conductance between nodes 1 and 2 makes the eliminated network unsolvable, so `build`
    // returns the message instead of a block.
    elements.emplace_back(R{1, 2, std::numeric_limits<double>::quiet_NaN()});
    auto b = Block::build(4, std::move(elements), clamp_capacitors(), {{1, kPortG}}, std::vector<double>(4, 0.0), kDt,
                          0.5, false, true);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error(), "redukcia: singulárna lineárna podsieť bloku");
}

TEST(RtBlocksReduce, IsolatedEliminatedNodeIsHeldByItsGmin) {
    // Node 1 carries the diode and is kept. Node 2 touches nothing, so its 1×1 eliminated block is
    // just kGmin and its inverse is 1/kGmin.
    auto b = Block::build(2, {R{1, 0, 1e-3}, Diode{1, 0, 1e-14, 1.0, std::nullopt}}, {}, {}, {0.0, 0.0}, kDt, 0.5,
                          false, true);
    ASSERT_TRUE(b) << b.error();
    ASSERT_TRUE(b->reduced);
    EXPECT_DOUBLE_EQ(b->reduced->levels[0].inv[0], 1.0 / kGmin);
}

TEST(RtBlocksReduce, SchurMatrixIsCopiedOnlyWhenTheLevelChanges) {
    Block b = clamp_block();
    ReducedForm& r = *b.reduced;
    // Writing 42 marks the copy, so a later copy from the level overwrites it and is seen.
    r.system.reduced->g[0] = 42.0;
    Block::port_inputs(r, b.mna);
    EXPECT_EQ(r.system.reduced->g[0], 42.0);  // same level: no copy
    // `reduce` forgets the loaded level, so the next `port_inputs` copies level 0 again.
    ASSERT_TRUE(Block::reduce(r, b.mna, b.companions));
    EXPECT_EQ(r.loaded_depth, kNoLoadedDepth);
    Block::port_inputs(r, b.mna);
    EXPECT_EQ(r.system.reduced->g[0], r.levels[0].schur[0]);
    // Two sub-steps select level 1, which differs from the loaded level 0, so level 1's Schur
    // matrix is copied.
    b.scale_companions(2);
    Block::port_inputs(r, b.mna);
    EXPECT_EQ(r.loaded_depth, 1u);
    EXPECT_EQ(r.system.reduced->g[0], r.levels[1].schur[0]);
}

TEST(RtBlocksReduce, WithoutSourcesTheEliminatedVoltagesFollowTheKeptOnes) {
    Block b = clamp_block();
    ReducedForm& r = *b.reduced;
    // With every source current zero, the condensed source term is zero.
    for (std::uint64_t p : r.source_elems) std::get<Isrc>(b.mna.elements[p]).i = 0.0;
    Block::port_inputs(r, b.mna);
    EXPECT_EQ(r.system.reduced->s[0], 0.0);
    r.x_kept = {0.7};
    std::vector<double> x(4, 0.0);
    Block::port_outputs(r, x);
    const ReducedLevel& level = r.levels[0];
    for (std::size_t i = 0; i < r.e; ++i) {
        double expected = 0.0;
        // Each eliminated voltage is −Σ inv[i][j]·coupling[j]·0.7. `x` is indexed by block node
        // minus one.
        for (std::size_t j = 0; j < r.e; ++j) expected -= level.inv[i * r.e + j] * level.coupling[j] * 0.7;
        EXPECT_NEAR(x[r.eliminated[i] - 1], expected, 1e-15);
    }
    // The kept node 3 is copied exactly.
    EXPECT_EQ(x[2], 0.7);
}

TEST(RtBlocksReduce, LimitingHistoryIsReseededFromTheKeptStartValues) {
    Block b = clamp_block();
    b.x_start = {1.0, 0.9, 0.62, 0.3};
    b.reseed_limit_history();
    ASSERT_EQ(b.ws.limit_hist.size(), 1u);
    // The single history entry is node 3's start value, index 2 of `x_start`.
    EXPECT_DOUBLE_EQ(b.ws.limit_hist[0], 0.62);
}

TEST(RtBlocksReduce, PortTransfersAllocateNothing) {
    Block b = clamp_block();
    std::vector<double> x(4, 0.0);
    const auto before = kuv::testing::allocation_count();
    for (int i = 0; i < 10; ++i) {
        // The loop alternates depth 2 and depth 0, so the Schur copy path runs too.
        b.scale_companions(i % 2 == 0 ? 4 : 1);
        b.reduced->load_kept(b.x);
        Block::port_inputs(*b.reduced, b.mna);
        Block::port_outputs(*b.reduced, x);
    }
    EXPECT_EQ(kuv::testing::allocation_count(), before);
}

}  // namespace
}  // namespace solver
