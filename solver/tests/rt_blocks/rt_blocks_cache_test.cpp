// Factor-cache sizing, the Jacobian pattern index and the conductance split of a block.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "rt_blocks_fixtures.hpp"

namespace solver {
namespace {

using rt_test::kPortG;
// The 96 kHz step used by every block in this file.
constexpr double kDt = 1.0 / 96000.0;

// `count` op-amp followers, each on its own three nodes, driven from one port.
Block opamp_followers(std::size_t count) {
    // Node 1 is the port input. Each follower adds an internal node x and an output o, with the
    // inverting input tied to o and a load on o, so `count` followers give n = 1 + 2·count nodes.
    std::vector<Element> elements{R{1, 0, kPortG}};
    std::uint64_t n = 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t x = n + 1, o = n + 2;
        OpAmp2 op;
        op.p = 1; op.m = o; op.x = x; op.o = o;
        op.gm = 1e-3; op.ilim = 1e-3; op.vmax = 12.0; op.gout = 0.01; op.vdb = 0.005;
        elements.emplace_back(op);
        elements.emplace_back(R{o, 0, 1e-3});
        n += 2;
    }
    auto b = Block::build(n, std::move(elements), {{2, 0, 1e-9}}, {{1, kPortG}}, std::vector<double>(n, 0.0), kDt,
                          0.5, true, false);
    EXPECT_TRUE(b) << b.error();
    return std::move(*b);
}

// Each slot's key has one zero entry per op-amp, here 2. Slot lists are reserved from the plan:
// the forward sizes are summed from the row ranges and the upper sizes from the cks ranges.
// `cache_opamps` holds element indices, and element 0 is the port resistor, so the op-amps sit at
// 1 and 3. A capacity of 0 empties the cache, and a block without a plan gets no cache at all.
TEST(RtBlocksCache, CapacitySetsUpPreallocatedSlotsFromThePlan) {
    Block b = opamp_followers(2);
    b.set_lu_cache_capacity(5);
    EXPECT_EQ(b.cache_capacity, 5u);
    ASSERT_EQ(b.factor_cache.size(), 5u);
    EXPECT_EQ(b.cache_opamps, (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(b.cache_keys.size(), 5u);
    std::size_t forward = 0, upper = 0;
    for (const PivotRecord& p : b.ws.plan->piv) {
        forward += p.rows_hi - p.rows_lo;
        upper += p.cks_hi - p.cks_lo;
    }
    for (const FactorCacheEntry& e : b.factor_cache) {
        EXPECT_EQ(e.key, (std::vector<std::int8_t>{0, 0}));
        EXPECT_GE(e.lists.l_entries.capacity(), forward);
        EXPECT_GE(e.lists.u_rows.capacity(), b.ws.plan->n);
        EXPECT_GE(e.lists.u_entries.capacity(), upper);
        EXPECT_TRUE(e.lists.l_entries.empty());
        EXPECT_EQ(e.rhs_base, std::vector<double>(b.mna.n, 0.0));
    }
    EXPECT_EQ(b.pattern_row_start.size(), b.mna.n + 1);  // the pattern is indexed too

    b.set_lu_cache_capacity(0);
    EXPECT_EQ(b.cache_capacity, 0u);
    EXPECT_TRUE(b.factor_cache.empty());

    b.ws.plan.reset();
    b.set_lu_cache_capacity(4);
    EXPECT_EQ(b.cache_capacity, 0u);
    EXPECT_TRUE(b.factor_cache.empty());
}

// With 12 op-amps the slots get packed keys. With 13 there are none, but the slots are still made,
// each with a full 13-entry key.
TEST(RtBlocksCache, ThirteenOpampsGiveNoPackedKeys) {
    Block twelve = opamp_followers(12);
    twelve.set_lu_cache_capacity(2);
    EXPECT_EQ(twelve.cache_keys.size(), 2u);
    Block thirteen = opamp_followers(13);
    thirteen.set_lu_cache_capacity(2);
    EXPECT_TRUE(thirteen.cache_keys.empty());
    EXPECT_EQ(thirteen.factor_cache.size(), 2u);
    EXPECT_EQ(thirteen.factor_cache[0].key.size(), 13u);
}

// `solve` factorises `jm` in place, so the saved matrix is the factorisation. Marking the lists
// valid makes the capacity change rebuild `lu_lists` from `jm_saved`.
TEST(RtBlocksCache, HeldListsAreRebuiltFromTheSavedFactorisation) {
    Block b = opamp_followers(1);
    const std::size_t n = b.mna.n;
    std::vector<double> jm(n * n, 0.0), f(n, 0.0);
    eval_mna(b.mna, b.x, no_history, 1.0, jm, f);
    ASSERT_TRUE(b.ws.plan->solve(jm, f));
    b.jm_saved = jm;
    b.lists_valid = true;
    b.set_lu_cache_capacity(3);
    const LuLists expected = b.ws.plan->extract_lists(jm);
    ASSERT_EQ(b.lu_lists.l_entries.size(), expected.l_entries.size());
    ASSERT_EQ(b.lu_lists.u_rows.size(), expected.u_rows.size());
    for (std::size_t i = 0; i < expected.u_rows.size(); ++i) {
        EXPECT_EQ(b.lu_lists.u_rows[i].inv_diag, expected.u_rows[i].inv_diag);
    }
}

// `nz_positions` are row-major offsets in the 2×2 matrix: offset p is row p/2, column p%2. With an
// empty pattern the index is left empty.
TEST(RtBlocksCache, PatternIndexHasOneRowStartPerRowAndColumnsInOrder) {
    Block b = *rt_test::RcLowPass{}.build(kDt, 0.5);
    b.ws.nz_positions.clear();
    b.index_pattern();
    EXPECT_TRUE(b.pattern_row_start.empty());
    EXPECT_TRUE(b.pattern_cols.empty());

    b.ws.nz_positions = {0, 1, 2, 3};  // the full 2 × 2 pattern
    b.index_pattern();
    EXPECT_EQ(b.pattern_row_start, (std::vector<std::uint64_t>{0, 2, 4}));
    EXPECT_EQ(b.pattern_cols, (std::vector<std::uint32_t>{0, 1, 0, 1}));

    // Offset 3 is row 1, column 1, so row 0 spans nothing and the row starts read {0, 0, 1}.
    b.ws.nz_positions = {3};  // an empty first row
    b.index_pattern();
    EXPECT_EQ(b.pattern_row_start, (std::vector<std::uint64_t>{0, 0, 1}));
    EXPECT_EQ(b.pattern_cols, (std::vector<std::uint32_t>{1}));
}

// The resistor matrix is kept dense, in compressed rows, and sampled at the pattern positions, and
// all three copies must match the element-built conductance matrix.
TEST(RtBlocksCache, ConductanceSplitStoresTheResistorMatrixInCompressedRows) {
    Block b = *rt_test::RcLowPass{}.build(kDt, 0.5);
    b.split = true;
    b.prepare_split();
    ASSERT_TRUE(b.split_ready);
    std::vector<double> g;
    b.mna.conductance_matrix(g);
    EXPECT_EQ(b.g_dense, g);
    EXPECT_EQ(b.g_row_start, (std::vector<std::uint64_t>{0, 2, 4}));
    EXPECT_EQ(b.g_cols, (std::vector<std::uint32_t>{0, 1, 0, 1}));
    EXPECT_EQ(b.g_vals, g);
    ASSERT_EQ(b.g_at_pattern.size(), b.ws.nz_positions.size());
    for (std::size_t i = 0; i < b.g_at_pattern.size(); ++i) EXPECT_EQ(b.g_at_pattern[i], g[b.ws.nz_positions[i]]);

    // A conductance outside the recorded positions turns the split off.
    Block off = *rt_test::RcLowPass{}.build(kDt, 0.5);
    off.split = true;
    // The offsets {0, 3} keep only the diagonal, so the RC's off-diagonal conductances fall
    // outside the pattern. The split is switched off, while `g_dense` is still filled.
    off.ws.nz_positions = {0, 3};
    off.prepare_split();
    EXPECT_FALSE(off.split);
    EXPECT_FALSE(off.split_ready);
    EXPECT_EQ(off.g_dense, g);
}

}  // namespace
}  // namespace solver
