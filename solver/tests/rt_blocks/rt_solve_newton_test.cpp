// The block Newton solve: held list factorisation, factor cache, counting and failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "rt_solve_fixtures.hpp"
#include "solver/mna/mna_system.hpp"
#include "solver/rt_blocks/region_key.hpp"

namespace solver {
namespace {

using testing::amp_block;
using testing::feed;
using testing::rc_block;

// The Newton step that a fresh evaluation and factorisation gives at the block's present point.
std::vector<double> fresh_step(const Block& b) {
    Block copy = b;
    copy.set_lu_cache_capacity(0);
    copy.lists_valid = false;
    copy.fast = false;
    copy.reuse = false;
    copy.split = false;
    EXPECT_TRUE(copy.newton(false));
    return copy.ws.dx;
}

void expect_near_all(const std::vector<double>& got, const std::vector<double>& want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i], want[i], tol * (1.0 + std::fabs(want[i]))) << "entry " << i;
    }
}

TEST(RtSolveNewton, LinearFastBlockFactorisesOnceThenSolvesFromLists) {
    const double r = 1000.0;
    const double c = 1e-6;
    Block b = rc_block(r, c, 0.5, true);
    if (!b.fast) GTEST_SKIP() << "fast path forbidden in this process";
    const double g = 1.0 / r;
    const double gc = c / (0.5 * testing::kDt);
    for (int k = 0; k < 4; ++k) {
        const double u = 1.0 + k;
        feed(b, {u});
        b.companions[0].i = 0.25 * k;  // a history current, as the step loads it
        std::get<Isrc>(b.mna.elements[b.companions[0].isrc]).i = b.companions[0].i;
        ASSERT_TRUE(b.newton(true));
        // v = (g·u + i) / (g + gc + gmin): the exact solution of the step, whatever x was.
        const double v = (g * u + b.companions[0].i) / (g + gc + kGmin);
        EXPECT_NEAR(b.x[0] + b.ws.dx[0], v, 1e-13 * std::fabs(v));
        EXPECT_EQ(b.regions_kept, k > 0);  // only a list solve reports kept regions
        EXPECT_TRUE(b.lists_valid);
        EXPECT_EQ(b.fast_refactors, 1U);
        EXPECT_EQ(b.list_solves, static_cast<std::uint64_t>(k));
        b.x[0] = 0.1 * k;  // a list solve gives the solution from any iterate
    }
    EXPECT_EQ(b.ws.iterations, 4U);
    EXPECT_EQ(b.ws.work, 8U);
}

TEST(RtSolveNewton, CountFalseLeavesTheCountersAlone) {
    Block b = amp_block(true);
    b.set_lu_cache_capacity(2);
    feed(b, {0.3});
    ASSERT_TRUE(b.newton(false));  // a new factorisation (or the plain path)
    ASSERT_TRUE(b.newton(false));  // a list solve on the fast path
    EXPECT_EQ(b.ws.iterations, 0U);
    EXPECT_EQ(b.ws.work, 0U);
    ASSERT_TRUE(b.newton(true));
    EXPECT_EQ(b.ws.iterations, 1U);
    EXPECT_EQ(b.ws.work, 2U);
}

// Region patterns of the single op-amp of amp_block: node 1 is (−), node 2 the internal node.
struct Visit {
    const char* name;
    std::vector<double> x;
    std::int8_t code;
};
const Visit kA{"A inside", {0.0, 0.0, 0.0}, 0};
const Visit kB{"B positive current limit", {-0.01, 0.0, 0.0}, 5};
const Visit kC{"C negative current limit", {0.01, 0.0, 0.0}, -5};
const Visit kD{"D output clamp", {0.0, 10.5, 0.0}, 1};

void go(Block& b, const Visit& v) {
    b.x = v.x;
    ASSERT_TRUE(b.newton(true)) << v.name;
    EXPECT_EQ(b.opamp_region_saved[0], v.code) << v.name;
    expect_near_all(b.ws.dx, fresh_step(b), 1e-9);
}

TEST(RtSolveNewton, CacheFillsRoundRobinAndSwapsHitsWithTheHeldFactorisation) {
    Block b = amp_block(true);
    if (!b.fast) GTEST_SKIP() << "fast path forbidden in this process";
    b.set_lu_cache_capacity(2);
    feed(b, {0.2});
    ASSERT_EQ(b.cache_keys.size(), 2U);

    go(b, kA);
    EXPECT_EQ(b.cache_filled, 0U);  // nothing valid was held yet
    go(b, kB);
    EXPECT_EQ(b.cache_filled, 1U);
    EXPECT_EQ(b.factor_cache[0].key, std::vector<std::int8_t>{kA.code});
    go(b, kC);
    EXPECT_EQ(b.cache_filled, 2U);
    EXPECT_EQ(b.factor_cache[1].key, std::vector<std::int8_t>{kB.code});
    EXPECT_EQ(b.cache_next, 0U);
    go(b, kD);  // C replaces A in slot 0
    EXPECT_EQ(b.factor_cache[0].key, std::vector<std::int8_t>{kC.code});
    EXPECT_EQ(b.cache_next, 1U);
    EXPECT_EQ(b.cache_keys[0], pack_region_key(b.factor_cache[0].key));
    EXPECT_EQ(b.fast_refactors, 4U);
    EXPECT_EQ(b.cache_hits, 0U);

    go(b, kB);  // a hit: slot 1 and the held factorisation (D) change places
    EXPECT_EQ(b.cache_hits, 1U);
    EXPECT_EQ(b.fast_refactors, 4U);
    EXPECT_EQ(b.factor_cache[1].key, std::vector<std::int8_t>{kD.code});
    EXPECT_EQ(b.cache_keys[1], pack_region_key(b.factor_cache[1].key));
    EXPECT_EQ(b.list_solves, 1U);

    go(b, kB);  // the same region again: the held lists serve directly
    EXPECT_EQ(b.cache_hits, 1U);
    EXPECT_EQ(b.list_solves, 2U);
    go(b, kA);  // evicted earlier: factorised anew
    EXPECT_EQ(b.fast_refactors, 5U);
}

TEST(RtSolveNewton, AlternatingCurrentLimitsHitTheCacheEveryTime) {
    Block b = amp_block(true);
    if (!b.fast) GTEST_SKIP() << "fast path forbidden in this process";
    b.set_lu_cache_capacity(2);
    feed(b, {0.2});
    go(b, kB);
    go(b, kC);
    for (int k = 0; k < 6; ++k) go(b, k % 2 == 0 ? kB : kC);
    EXPECT_EQ(b.fast_refactors, 2U);
    EXPECT_EQ(b.cache_hits, 6U);
    EXPECT_EQ(b.cache_filled, 1U);
}

TEST(RtSolveNewton, ThirteenOpAmpsCompareTheirPatternsByteByByte) {
    Block b = amp_block(true, 13);
    if (!b.fast) GTEST_SKIP() << "fast path forbidden in this process";
    b.set_lu_cache_capacity(3);
    EXPECT_TRUE(b.cache_keys.empty());
    feed(b, std::initializer_list<double>{0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1});
    // Two patterns that differ only in the last op-amp.
    std::vector<double> inside(39, 0.0);
    std::vector<double> limited = inside;
    limited[36] = 0.01;  // (−) input of the 13th op-amp: negative current limit
    for (const auto* x : {&inside, &limited, &inside, &limited}) {
        b.x = *x;
        ASSERT_TRUE(b.newton(true));
        expect_near_all(b.ws.dx, fresh_step(b), 1e-9);
    }
    EXPECT_EQ(b.opamp_region_saved[12], -5);
    EXPECT_EQ(b.fast_refactors, 2U);
    EXPECT_EQ(b.cache_hits, 2U);
}

TEST(RtSolveNewton, ListSolveReportsWhetherTheStepLeavesTheRegion) {
    Block b = amp_block(true);
    if (!b.fast) GTEST_SKIP() << "fast path forbidden in this process";
    b.set_lu_cache_capacity(4);
    feed(b, {0.1});  // closed loop: −1 V out, inside every piece
    ASSERT_TRUE(b.newton(true));
    ASSERT_TRUE(b.newton(true));
    EXPECT_TRUE(b.regions_kept);
    feed(b, {5.0});  // −50 V asked for: the output stage clamps
    ASSERT_TRUE(b.newton(true));
    EXPECT_EQ(b.list_solves, 2U);
    EXPECT_FALSE(b.regions_kept);
}

TEST(RtSolveNewton, PivotBelowTheFloorFailsAndForcesAFreshFactorisation) {
    Block b = amp_block(true);
    if (!b.fast) GTEST_SKIP() << "fast path forbidden in this process";
    b.set_lu_cache_capacity(2);
    feed(b, {0.2});
    go(b, kA);
    ASSERT_TRUE(b.lists_valid);

    // Into another region, which needs a factorisation, with every pivot below the floor.
    const double floor = b.ws.plan->floor;
    b.ws.plan->floor = 1e300;
    b.x = kB.x;
    b.ws.dx.assign(b.ws.dx.size(), 123.0);
    EXPECT_FALSE(b.newton(true));
    EXPECT_FALSE(b.lists_valid);
    EXPECT_EQ(b.ws.dx, std::vector<double>(b.ws.dx.size(), 123.0));  // no step on failure

    // The same region again: nothing valid is held, so it evaluates and factorises.
    b.ws.plan->floor = floor;
    const std::uint64_t refactors = b.fast_refactors;
    const std::uint64_t list_solves = b.list_solves;
    go(b, kB);
    EXPECT_EQ(b.fast_refactors, refactors + 1);
    EXPECT_EQ(b.list_solves, list_solves);
    EXPECT_TRUE(b.lists_valid);
}

TEST(RtSolveNewton, ResizingACacheInUseKeepsTheStepsRight) {
    Block b = amp_block(true);
    if (!b.fast) GTEST_SKIP() << "fast path forbidden in this process";
    b.set_lu_cache_capacity(2);
    feed(b, {0.2});
    go(b, kA);
    go(b, kB);  // the held factorisation now lives only in the lists, not in jm_saved
    ASSERT_TRUE(b.lists_valid);
    const std::uint64_t refactors = b.fast_refactors;
    b.set_lu_cache_capacity(3);
    go(b, kB);  // must not solve with lists rebuilt from a stale matrix
    EXPECT_EQ(b.fast_refactors, refactors + 1);
    go(b, kB);  // and the fresh factorisation serves the next solve from the lists
    EXPECT_EQ(b.fast_refactors, refactors + 1);
    EXPECT_EQ(b.list_solves, 1U);
}

TEST(RtSolveNewton, PlainPathSolvesTheNewtonStepOfTheFullSystem) {
    // Without the topology option the block evaluates and factorises at every call.
    Block b = amp_block(false);
    ASSERT_FALSE(b.fast);
    feed(b, {0.7});
    b.x = {0.05, -3.0, 2.0};
    ASSERT_TRUE(b.newton(true));
    // Check J·dx = −f with an independent dense evaluation.
    const std::size_t n = 3;
    std::vector<double> jm(n * n, 0.0);
    std::vector<double> f(n, 0.0);
    eval_mna(b.mna, b.x, no_history, 1.0, jm, f);
    for (std::size_t r = 0; r < n; ++r) {
        double s = f[r];
        for (std::size_t c = 0; c < n; ++c) s += jm[r * n + c] * b.ws.dx[c];
        EXPECT_NEAR(s, 0.0, 1e-12) << "row " << r;
    }
    EXPECT_EQ(b.list_solves, 0U);
    EXPECT_EQ(b.fast_refactors, 0U);
}

TEST(RtSolveNewton, KeptJacobianServesWhileTheDevicesStayPut) {
    Block b = testing::clipper_block(0.5);
    b.reuse = true;
    b.x_ref.assign(b.x.size(), 0.0);
    feed(b, {2.0});
    b.x = {0.6};
    ASSERT_TRUE(b.newton(true));  // factorises and keeps the Jacobian
    EXPECT_TRUE(b.reuse_ready);
    EXPECT_EQ(b.reuse_count, 0U);
    EXPECT_EQ(b.x_ref, std::vector<double>{0.6});

    for (std::uint32_t k = 1; k <= b.reuse_max; ++k) {
        b.x = {0.6 + 1e-4 * k};  // within reuse_tol of x_ref: the kept factorisation serves
        const std::vector<double> want = fresh_step(b);
        ASSERT_TRUE(b.newton(true));
        EXPECT_EQ(b.reuse_count, k);
        EXPECT_EQ(b.reuse_run, k);
        // The diode's conductance at 0.6 V instead of the present point: close, not equal.
        EXPECT_NEAR(b.ws.dx[0], want[0], 0.02 * std::fabs(want[0]));
        EXPECT_NE(b.ws.dx[0], want[0]);
    }
    b.x = {0.6 + 1e-4};
    ASSERT_TRUE(b.newton(true));  // reuse_max reached: a fresh factorisation
    EXPECT_EQ(b.reuse_count, b.reuse_max);
    EXPECT_EQ(b.reuse_run, 0U);
    EXPECT_EQ(b.ws.dx, fresh_step(b));

    b.x = {0.65};  // the diode moved: factorise again
    ASSERT_TRUE(b.newton(true));
    EXPECT_EQ(b.reuse_count, b.reuse_max);
    EXPECT_EQ(b.x_ref, std::vector<double>{0.65});
}

TEST(RtSolveNewton, ConductanceSplitGivesThePlainStep) {
    Block b = testing::clipper_block(0.5, false, true);
    b.split = true;
    feed(b, {2.0});
    b.x = {0.55, 0.2};
    const std::vector<double> want = fresh_step(b);
    ASSERT_TRUE(b.newton(true));
    EXPECT_TRUE(b.split_ready);
    expect_near_all(b.ws.dx, want, 1e-12);
}

TEST(RtSolveNewton, ReducedFormSolvesOnTheKeptNodes) {
    Block full = testing::clipper_block(0.5, false, true);
    Block red = testing::clipper_block(0.5, true, true);
    ASSERT_TRUE(red.reduced.has_value());
    ASSERT_EQ(red.reduced->k, 1U);
    feed(full, {2.0});
    feed(red, {2.0});
    // At a point whose eliminated node already satisfies its (linear) equation the two Newton
    // steps of the kept node coincide: 1 — 10 kΩ — 2 — 10 kΩ — gnd puts node 2 near half of node 1.
    const double v1 = 0.4;
    const double v2 = 1e-4 * v1 / (2e-4 + 1e-9);
    full.x = {v1, v2};
    red.x = {v1, v2};
    ASSERT_TRUE(full.newton(true));
    ASSERT_TRUE(red.newton(true));
    EXPECT_NEAR(red.ws.dx[0], full.ws.dx[0], 1e-9);
    EXPECT_EQ(red.ws.work, 2U);
}

}  // namespace
}  // namespace solver
