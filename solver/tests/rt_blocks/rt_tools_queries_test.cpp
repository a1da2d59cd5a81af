// Read-only queries of a block engine: flags, per-block records and counter totals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "engine_fixtures.hpp"

namespace solver {
namespace {

using namespace engine_test;

// These are the limits used to test wrapping, NaN skipping and infinity in the totals and in
// max_last_change.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A (IN, MID) then B (OUT, reading MID): two linear blocks with one capacitor each.
BlockEngine chain_engine() {
    auto e = BlockEngine::create(chain_board().circuit(), params_for(),
                                 std::vector{desc("A", {"IN", "MID"}), out_reading_mid()}, kDt);
    EXPECT_TRUE(e) << e.error();
    return e ? std::move(*e) : BlockEngine{};
}

// Each total sums its own counter, wrapping past 2^64.
TEST(RtToolsQueries, TotalsSumTheirCounterWrapping) {
    // Each case pairs a lambda that returns a mutable reference to one per-block counter with the
    // engine total that must sum it; the member pointer lets a single loop call any of the totals.
    struct Case {
        const char* what;
        std::function<std::uint64_t&(Block&)> counter;
        std::uint64_t (BlockEngine::*total)() const noexcept;
    };
    const Case cases[] = {
        {"steps", [](Block& b) -> std::uint64_t& { return b.fast_steps; }, &BlockEngine::total_steps},
        {"near accepts", [](Block& b) -> std::uint64_t& { return b.near_accepts; }, &BlockEngine::total_near_accepts},
        {"held steps", [](Block& b) -> std::uint64_t& { return b.held_steps; }, &BlockEngine::total_held_steps},
        {"failures", [](Block& b) -> std::uint64_t& { return b.failures; }, &BlockEngine::total_failures},
        {"fallbacks", [](Block& b) -> std::uint64_t& { return b.fallbacks; }, &BlockEngine::total_fallbacks},
        {"fast solves", [](Block& b) -> std::uint64_t& { return b.fast_refactors; }, &BlockEngine::total_fast_solves},
        {"cache", [](Block& b) -> std::uint64_t& { return b.cache_hits; }, &BlockEngine::total_cache_misses},
        {"factorizations", [](Block& b) -> std::uint64_t& { return b.ws.iterations; },
         &BlockEngine::total_factorizations},
        {"work", [](Block& b) -> std::uint64_t& { return b.ws.work; }, &BlockEngine::total_work},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockEngine e = chain_engine();
        // Clear every counter the table names, then set only this one.
        for (const Case& other : cases) {
            for (Block& b : e.blocks) other.counter(b) = 0;
        }
        for (const Case& other : cases) EXPECT_EQ((e.*other.total)(), 0u) << other.what;
        c.counter(e.blocks[0]) = 40;
        c.counter(e.blocks[1]) = 2;
        // Block A's 40 plus block B's 2 gives 42, and each of the other totals must stay at 0.
        EXPECT_EQ((e.*c.total)(), 42u);
        for (const Case& other : cases) {
            if (&other != &c) {
                EXPECT_EQ((e.*other.total)(), 0u) << other.what;
            }
        }
        // kMax + 2 wraps modulo 2^64 to 1, so the sum is unchecked unsigned arithmetic.
        c.counter(e.blocks[0]) = kMax;
        EXPECT_EQ((e.*c.total)(), 1u);
        // An engine with no blocks totals 0.
        EXPECT_EQ((BlockEngine{}.*c.total)(), 0u);
    }
}

// The totals follow a real run: every step of the clipper iterates and works.
TEST(RtToolsQueries, TotalsOfARun) {
    const Circuit c = clipper_board().circuit();
    auto e = BlockEngine::create(c, params_for(), std::vector{desc("CL", {"IN", "OUT"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    // Creation may already factorize, so the count is taken as a baseline rather than assumed to
    // be 0.
    const auto iterations = e->total_factorizations();
    for (int k = 0; k < 20; ++k) ASSERT_TRUE(e->step(2.0 * std::sin(0.3 * k), 0.0));
    // Each of the 20 steps adds at least one factorization.
    EXPECT_GE(e->total_factorizations(), iterations + 20);
    // With a single block, each engine total equals that block's own counter.
    EXPECT_EQ(e->total_factorizations(), e->blocks[0].ws.iterations);
    EXPECT_EQ(e->total_work(), e->blocks[0].ws.work);
    EXPECT_EQ(e->total_failures(), 0u);
    EXPECT_EQ(e->capacitor_count(), 1u);
}

TEST(RtToolsQueries, EngineFlags) {
    BlockEngine e = chain_engine();
    // The result is true only if every block's flag is true, so an engine with no blocks counts as
    // linear.
    EXPECT_TRUE(e.all_linear());
    e.blocks[1].all_linear = false;
    EXPECT_FALSE(e.all_linear());
    EXPECT_TRUE(BlockEngine{}.all_linear()) << "no block is not linear";

    EXPECT_FALSE(e.njfet_gate_drain());
    e.blocks[1].mna.njfet_gate_drain = true;
    // Only block 0's flag is read; an engine with no blocks answers false.
    EXPECT_FALSE(e.njfet_gate_drain()) << "only the first block answers";
    e.blocks[0].mna.njfet_gate_drain = true;
    EXPECT_TRUE(e.njfet_gate_drain());
    EXPECT_FALSE(BlockEngine{}.njfet_gate_drain());
}

// NaN entries are skipped and the maximum starts at 0.0: (-1, -2) gives 0, (NaN, NaN) gives 0, and
// (inf, NaN) gives inf.
TEST(RtToolsQueries, MaxLastChangePassesOverNaN) {
    struct Case {
        double a, b, expected;
    };
    const Case cases[] = {
        {1e-3, 2e-3, 2e-3}, {kNan, 1e-3, 1e-3}, {kNan, kNan, 0.0}, {-1.0, -2.0, 0.0},
        {kInf, kNan, kInf}, {3.0, kNan, 3.0},
    };
    BlockEngine e = chain_engine();
    for (const Case& c : cases) {
        e.blocks[0].last_change = c.a;
        e.blocks[1].last_change = c.b;
        EXPECT_EQ(e.max_last_change(), c.expected) << c.a << ", " << c.b;
    }
    EXPECT_EQ(BlockEngine{}.max_last_change(), 0.0);
}

TEST(RtToolsQueries, PerBlockCountsAndReducedSizes) {
    BlockEngine e = chain_engine();
    e.blocks[0].reuse_count = 3;
    e.blocks[1].reuse_count = 5;
    e.blocks[0].list_solves = 7;
    e.blocks[1].list_solves = 11;
    EXPECT_EQ(e.reuse_counts(), (std::vector<std::uint64_t>{3, 5}));
    EXPECT_EQ(e.list_solve_counts(), (std::vector<std::uint64_t>{7, 11}));
    using Sizes = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // Each block of the chain reports {2, 0}.
    EXPECT_EQ(e.reduced_sizes(), (Sizes{{2, 0}, {2, 0}}));

    // The clipper condensed: the diodes keep OUT, IN is eliminated.
    auto reduced = BlockEngine::new_reduced(clipper_board().circuit(), params_for(),
                                            std::vector{desc("CL", {"IN", "OUT"})}, kDt, 1);
    ASSERT_TRUE(reduced) << reduced.error();
    ASSERT_TRUE(reduced->blocks[0].reduced);
    EXPECT_EQ(reduced->reduced_sizes(), (Sizes{{1, 1}}));
}

// Summaries and statistics of the chain: B has 2 unknowns, OUT of its own and MID mirrored.
TEST(RtToolsQueries, SummariesAndStatsDescribeEachBlock) {
    BlockEngine e = chain_engine();
    // The steps give the engine a real state; the counters set afterwards overwrite whatever those
    // steps left.
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(e.step(1.0, 0.0));
    e.blocks[1].fallbacks = 2;
    e.blocks[1].failures = 1;
    e.blocks[0].quiet_steps = 4;
    e.blocks[0].ws.iterations = 12;
    e.blocks[1].ws.iterations = 13;
    // A two-stage op-amp is counted (the summaries only read the list).
    e.blocks[1].mna.elements.push_back(OpAmp2{.p = 1, .m = 2, .x = 0, .o = 1});

    const auto summaries = e.block_summaries();
    ASSERT_EQ(summaries.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const Block& b = e.blocks[k];
        const BlockSummary& s = summaries[k];
        EXPECT_EQ(s.name, k == 0 ? "A" : "B");
        // B's n is 2 because the mirrored MID counts as an unknown alongside OUT.
        EXPECT_EQ(s.n, 2u);
        EXPECT_EQ(s.capacitors, 1u);
        EXPECT_EQ(s.sources, b.sources.size());
        EXPECT_EQ(s.opamp2, k == 0 ? 0u : 1u);
        EXPECT_EQ(s.list_solves, b.list_solves);
        EXPECT_EQ(s.fast_refactors, b.fast_refactors);
        EXPECT_TRUE(s.all_linear);
        EXPECT_FALSE(s.fast);
        EXPECT_EQ(s.iterations, 12u + k);
    }
    // Each block has its companion source and its port source to rewrite.
    EXPECT_EQ(summaries[0].sources, 2u);

    const auto stats = e.block_stats();
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].name, "A");
    EXPECT_EQ(stats[0].owned, 2u);
    EXPECT_EQ(stats[0].external, 0u);
    EXPECT_EQ(stats[0].elements, 5u);
    EXPECT_EQ(stats[0].quiet_steps, 4u);
    EXPECT_EQ(stats[1].name, "B");
    EXPECT_EQ(stats[1].owned, 1u);
    EXPECT_EQ(stats[1].external, 1u);
    // This count includes the OpAmp2 pushed onto B's list above.
    EXPECT_EQ(stats[1].elements, 7u);
    EXPECT_EQ(stats[1].iterations, 13u);
    EXPECT_EQ(stats[1].fallbacks, 2u);
    EXPECT_EQ(stats[1].failures, 1u);
    EXPECT_TRUE(stats[1].all_linear) << "the block's flag as it stands, not a recount";
}

TEST(RtToolsQueries, TimingsInSeconds) {
    BlockEngine e = chain_engine();
    // A fresh engine reports zero seconds.
    EXPECT_EQ(e.block_timings()[0].seconds, 0.0);
    e.blocks[0].step_nanos = 1'500'000'000;
    e.blocks[1].step_nanos = 250;
    const auto timings = e.block_timings();
    ASSERT_EQ(timings.size(), 2u);
    EXPECT_EQ(timings[0].name, "A");
    // 1,500,000,000 ns divided by 1e9 gives 1.5 s.
    EXPECT_DOUBLE_EQ(timings[0].seconds, 1.5);
    EXPECT_EQ(timings[0].owned, 2u);
    EXPECT_EQ(timings[1].name, "B");
    EXPECT_DOUBLE_EQ(timings[1].seconds, 250e-9);
    EXPECT_EQ(timings[1].owned, 1u);
    // With timing on, the step accumulates real time.
    e.timing = true;
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(e.step(1.0, 0.0));
    EXPECT_GT(e.block_timings()[1].seconds, 250e-9);
}

}  // namespace
}  // namespace solver
