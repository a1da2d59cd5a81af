// Bypass statistics: per tolerance, stored device points and changed/kept counts; per device class.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine_fixtures.hpp"
#include "solver/rt_blocks/bypass_stats.hpp"

namespace solver {
namespace {

using namespace engine_test;
using Counts = std::pair<std::uint64_t, std::uint64_t>;

// The clipper in one block: two anti-parallel diodes from OUT (local node 2) to ground.
BlockEngine clipper_engine() {
    auto e = BlockEngine::create(clipper_board().circuit(), params_for(), std::vector{desc("CL", {"IN", "OUT"})}, kDt);
    EXPECT_TRUE(e) << e.error();
    return e ? std::move(*e) : BlockEngine{};
}

TEST(RtToolsBypass, CreateCopiesTheTolerances) {
    const std::vector<double> tolerances{1e-3, 1e-6, 0.0};
    const BypassStats s = BypassStats::create(tolerances);
    EXPECT_EQ(s.tolerances, tolerances);
    ASSERT_EQ(s.memo.size(), 3u);
    for (const auto& list : s.memo) EXPECT_TRUE(list.empty());
    EXPECT_EQ(s.counters, (std::vector<Counts>(3, Counts{0, 0})));
    for (const Counts& c : s.classes) EXPECT_EQ(c, (Counts{0, 0}));
}

// A first observation stores every device; a move of 1e-4 V is kept at 1e-3 and changed at
// 1e-6 (the second tolerance, whose kept count also goes to the class); no move keeps both.
TEST(RtToolsBypass, CountsPerToleranceAndClass) {
    BlockEngine e = clipper_engine();
    for (int k = 0; k < 10; ++k) ASSERT_TRUE(e.step(1.0, 0.0));
    Block& b = e.blocks[0];
    const std::size_t out = 1;  // OUT's local node 2
    const double v = b.x[out];
    ASSERT_GT(v, 0.1);
    // The stored point of each diode: (anode, cathode, 0.0), one of them on OUT, the other on ground.
    std::vector<std::array<double, 3>> points;
    for (const Element& el : b.mna.elements) {
        if (const auto* d = std::get_if<Diode>(&el)) {
            points.push_back({d->a == 2 ? v : 0.0, d->k == 2 ? v : 0.0, 0.0});
        }
    }
    ASSERT_EQ(points.size(), 2u);
    ASSERT_NE(points[0], points[1]);
    BypassStats s = BypassStats::create(std::vector{1e-3, 1e-6});

    s.observe(e);
    EXPECT_EQ(s.counters, (std::vector<Counts>{{2, 0}, {2, 0}}));
    EXPECT_EQ(s.classes[0], (Counts{2, 0}));
    EXPECT_EQ(s.memo[0], points);
    EXPECT_EQ(s.memo[1], points);

    b.x[out] += 1e-4;
    s.observe(e);
    EXPECT_EQ(s.counters, (std::vector<Counts>{{2, 2}, {4, 0}}));
    EXPECT_EQ(s.classes[0], (Counts{4, 0}));
    EXPECT_EQ(s.memo[0], points) << "kept: the stored points stay";
    for (auto& p : points) {
        for (double& x : p) x = x == v ? b.x[out] : x;
    }
    EXPECT_EQ(s.memo[1], points) << "changed: the new points are stored";

    s.observe(e);
    EXPECT_EQ(s.counters, (std::vector<Counts>{{2, 4}, {4, 2}}));
    EXPECT_EQ(s.classes[0], (Counts{6, 2}));
    for (std::size_t k = 1; k < s.classes.size(); ++k) EXPECT_EQ(s.classes[k], (Counts{0, 0})) << k;
}

TEST(RtToolsBypass, WithoutTolerancesOnlyObservationsAreCounted) {
    BlockEngine e = clipper_engine();
    BypassStats s = BypassStats::create({});
    s.observe(e);
    s.observe(e);
    EXPECT_EQ(s.classes[0], (Counts{4, 0}));
    EXPECT_TRUE(s.counters.empty());
    EXPECT_TRUE(s.memo.empty());
}

// Classes by kind, numbered over all blocks; an engine with no devices counts nothing; a voltage
// that is not a number is an unbounded change.
TEST(RtToolsBypass, DeviceClassesAndNotANumber) {
    BlockEngine e = clipper_engine();
    for (int k = 0; k < 10; ++k) ASSERT_TRUE(e.step(1.0, 0.0));
    Block& b = e.blocks[0];
    ASSERT_NE(b.x[0], b.x[1]);
    ASSERT_NE(b.x[1], 0.0);
    b.mna.elements.push_back(Bjt{.c = 2, .b = 1, .e = 0, .lin = std::nullopt});
    b.mna.elements.push_back(Pmos{.d = 1, .g = 2, .s = 0});
    b.mna.elements.push_back(Njfet{.d = 2, .g = 0, .s = 1});
    b.mna.elements.push_back(DiodeRs{.a = 1, .k = 2});
    b.mna.elements.push_back(OpAmp2{.p = 1, .m = 2, .x = 0, .o = 1});  // not a device here
    BypassStats s = BypassStats::create(std::vector{1e-3, 1e-3});
    s.observe(e);
    s.observe(e);
    EXPECT_EQ(s.classes[0], (Counts{6, 3}));  // two Diodes and a DiodeRs
    EXPECT_EQ(s.classes[1], (Counts{2, 1}));
    EXPECT_EQ(s.classes[2], (Counts{2, 1}));
    EXPECT_EQ(s.classes[3], (Counts{2, 1}));
    ASSERT_EQ(s.memo[0].size(), 6u);
    EXPECT_EQ(s.memo[0][2], (std::array<double, 3>{b.x[1], b.x[0], 0.0}));  // the Bjt: c, b, e

    b.x[0] = std::numeric_limits<double>::quiet_NaN();
    const Counts before = s.counters[0];
    s.observe(e);
    // IN moved to NaN: every device but the two diodes on OUT and ground changes.
    EXPECT_EQ(s.counters[0].first, before.first + 4);
    EXPECT_EQ(s.counters[0].second, before.second + 2);
    // Once stored as NaN, NaN against NaN still counts as a change.
    s.observe(e);
    EXPECT_EQ(s.counters[0].first, before.first + 8);

    BypassStats none = BypassStats::create(std::vector{1e-3});
    none.observe(BlockEngine{});
    EXPECT_EQ(none.counters[0], (Counts{0, 0}));
}

}  // namespace
}  // namespace solver
