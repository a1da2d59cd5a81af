// Fixed-plan sparse LU: orders, plan structure, floors, solve forms, fingerprint and kernel text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "solver/mna/fixed_lu.hpp"
#include "solver/mna/kernel_registry.hpp"

namespace solver {
namespace {

using Order = std::vector<std::uint64_t>;

// Solves in place with the list form: forward list, then back rows.
void apply_lists(const LuLists& lists, std::vector<double>& f) {
    for (const auto& e : lists.l_entries) f[e.row] -= e.mult * f[e.col];
    for (const auto& r : lists.u_rows) {
        double s = f[r.pivot];
        for (std::uint32_t i = r.lo; i < r.hi; ++i) s -= lists.u_entries[i].value * f[lists.u_entries[i].col];
        f[r.pivot] = s * r.inv_diag;
    }
}

TEST(FixedLu, EmptySystem) {
    const std::vector<double> jm;
    const auto lu = FixedLu::create(jm, 0);
    ASSERT_TRUE(lu);
    EXPECT_TRUE(lu->piv.empty());
    EXPECT_EQ(lu->floor, std::numeric_limits<double>::infinity());
    std::vector<double> a, f;
    EXPECT_TRUE(lu->solve(a, f));
}

TEST(FixedLu, DiagonalMatrixKeepsNaturalOrderAndDivides) {
    const std::vector<double> jm = {2, 0, 0, 0, 4, 0, 0, 0, 0.5};
    const auto lu = FixedLu::create(jm, 3);
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->q, (Order{0, 1, 2}));
    EXPECT_EQ(lu->p, lu->q);
    EXPECT_TRUE(lu->rows.empty());
    EXPECT_TRUE(lu->cks.empty());
    EXPECT_TRUE(lu->pks.empty());
    EXPECT_DOUBLE_EQ(lu->floor, 0.5e-6);
    auto a = jm;
    std::vector<double> f = {1, 1, 1};
    ASSERT_TRUE(lu->solve(a, f));
    EXPECT_EQ(f, (std::vector<double>{0.5, 0.25, 2.0}));
}

// A star: node 0 coupled to every other node.
std::vector<double> star(std::size_t n) {
    std::vector<double> jm(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) jm[i * n + i] = 4.0;
    for (std::size_t i = 1; i < n; ++i) {
        jm[i] = -1.0;
        jm[i * n] = -1.0;
    }
    return jm;
}

TEST(FixedLu, StarEliminatesLeavesFirstAndCentreBeforeTheLastLeaf) {
    for (std::size_t n : {3u, 4u, 7u}) {
        const auto jm = star(n);
        const auto lu = FixedLu::create(jm, n);
        ASSERT_TRUE(lu);
        Order expected;
        for (std::size_t i = 1; i + 1 < n; ++i) expected.push_back(i);
        expected.push_back(0);
        expected.push_back(n - 1);
        EXPECT_EQ(lu->q, expected) << n;
        // No fill: the pattern positions are exactly the original off-diagonal entries.
        for (auto pos : lu->pattern_positions()) EXPECT_NE(jm[pos], 0.0) << n << " " << pos;
        EXPECT_EQ(lu->stats().below_total, n - 1);
        EXPECT_EQ(lu->stats().upper_total, n - 1);
    }
}

TEST(FixedLu, MinimumDegreeCountsTheFillOfEliminatedNodes) {
    // Edges 0–4, 0–5, 2–4, 2–5, 3–5; node 1 stands alone. Order: 1 (degree 0), 3 (degree 1), then
    // 0, 2, 4, 5 all of degree 2 and 0 goes first. Eliminating 0 joins 4 and 5, so 2, 4 and 5 keep
    // degree 2 and 2 wins by its index; without that fill 4 would drop to degree 1 and go before 2.
    const std::size_t n = 6;
    std::vector<double> jm(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) jm[i * n + i] = 3.0;
    for (auto [a, b] : {std::pair<std::size_t, std::size_t>{0, 4}, {0, 5}, {2, 4}, {2, 5}, {3, 5}}) {
        jm[a * n + b] = -1.0;
        jm[b * n + a] = -1.0;
    }
    const auto lu = FixedLu::create(jm, n);
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->q, (Order{1, 3, 0, 2, 4, 5}));
}

TEST(FixedLu, ZeroFirstPivotFallsBackToPartialPivoting) {
    const std::vector<double> jm = {0, 1, 1, 1};
    // Minimum degree gives 0, 1 and its first trial pivot is 0: refused.
    EXPECT_FALSE(FixedLu::plan(jm, 2, {0, 1}));
    const auto lu = FixedLu::create(jm, 2);
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->p, (Order{1, 0}));
    EXPECT_EQ(lu->q, (Order{1, 0}));
    // Pivots 1 (row 1, column 1) and then 0 − 1·1 = −1 (row 0, column 0): floor 1e-6.
    EXPECT_DOUBLE_EQ(lu->floor, 1e-6);
    auto a = jm;
    std::vector<double> f = {3, 5};  // x1 = 3, x0 + x1 = 5
    ASSERT_TRUE(lu->solve(a, f));
    EXPECT_DOUBLE_EQ(f[0], 2.0);
    EXPECT_DOUBLE_EQ(f[1], 3.0);
}

TEST(FixedLu, PartialPivotingFallbackKeepsTheFirstOfEqualRows) {
    // Rows (2, 0, 2), (2, 0, −1), (0, −1, 1). Minimum degree gives 0, 1, 2 (all of degree 2), whose
    // second pivot is 0 − 0 = 0. Partial pivoting: rows 0 and 1 tie at 2 in column 0 and row 0 stays;
    // column 1 then takes row 2, so the sequence is 0, 2, 1 (pivots 2, 1, −3). Had row 1 won the tie,
    // the sequence 1, 2, 0 would start on a zero diagonal and there would be no plan at all.
    const std::vector<double> jm = {2, 0, 2, 2, 0, -1, 0, -1, 1};
    EXPECT_FALSE(FixedLu::plan(jm, 3, {0, 1, 2}));
    EXPECT_FALSE(FixedLu::plan(jm, 3, {1, 2, 0}));
    const auto lu = FixedLu::create(jm, 3);
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->q, (Order{0, 2, 1}));
    EXPECT_DOUBLE_EQ(lu->floor, 1e-6);
    auto a = jm;
    std::vector<double> f = {8, -1, 1};  // x = (1, 2, 3)
    ASSERT_TRUE(lu->solve(a, f));
    EXPECT_DOUBLE_EQ(f[0], 1.0);
    EXPECT_DOUBLE_EQ(f[1], 2.0);
    EXPECT_DOUBLE_EQ(f[2], 3.0);
}

TEST(FixedLu, SingularMatrixHasNoPlan) {
    const std::vector<double> jm = {1, 0, 0, 0};
    EXPECT_FALSE(FixedLu::create(jm, 2));
    const std::vector<double> nan_only = {std::numeric_limits<double>::quiet_NaN()};
    EXPECT_FALSE(FixedLu::create(std::vector<double>{0.0}, 1));
    // A NaN pivot passes the trial (the solver's finiteness checks catch it later).
    EXPECT_TRUE(FixedLu::create(nan_only, 1));
}

TEST(FixedLu, TrialPivotThreshold) {
    struct Case {
        double pivot;
        bool planned;
    };
    const Case cases[] = {{1e-18, true}, {std::nextafter(1e-18, 0.0), false}, {-1e-18, true}, {0.0, false}};
    for (const auto& c : cases) {
        const std::vector<double> jm = {c.pivot};
        EXPECT_EQ(FixedLu::plan(jm, 1, {0}).has_value(), c.planned) << c.pivot;
    }
}

TEST(FixedLu, PivotFloorRefusesShrunkPivots) {
    // Pivots of the planning matrix: 2 and 3 − 1·1/2 = 2.5; floor = 2e-6.
    const std::vector<double> jm = {2, 1, 1, 3};
    const auto lu = FixedLu::plan(jm, 2, {0, 1});
    ASSERT_TRUE(lu);
    ASSERT_DOUBLE_EQ(lu->floor, 2e-6);
    struct Case {
        double first_pivot;
        bool ok;
    };
    const Case cases[] = {{lu->floor, true}, {std::nextafter(lu->floor, 0.0), false}, {-lu->floor, true},
                          {1.0, true}, {1e-9, false}};
    for (const auto& c : cases) {
        std::vector<double> a = {c.first_pivot, 1e-9, 1e-9, 3};
        std::vector<double> f = {1, 1};
        EXPECT_EQ(lu->solve(a, f), c.ok) << c.first_pivot;
    }
}

TEST(FixedLu, ResolveAndListsRepeatTheSolve) {
    // A gyrator-coupled four-node system with one fill entry.
    const std::vector<double> jm = {3, -1, 0, -1,  //
                                    -1, 3, 0.5, 0,  //
                                    0, -0.5, 2, -1,  //
                                    -1, 0, -1, 3};
    const auto lu = FixedLu::create(jm, 4);
    ASSERT_TRUE(lu);
    auto a = jm;
    std::vector<double> f = {1, -2, 0.5, 4};
    const auto rhs = f;
    ASSERT_TRUE(lu->solve(a, f));
    // Residual of the original system.
    for (int r = 0; r < 4; ++r) {
        double s = 0;
        for (int c = 0; c < 4; ++c) s += jm[static_cast<std::size_t>(r * 4 + c)] * f[static_cast<std::size_t>(c)];
        EXPECT_NEAR(s, rhs[static_cast<std::size_t>(r)], 1e-14);
    }
    auto g = rhs;
    lu->resolve(a, g);
    EXPECT_EQ(g, f);
    auto h = rhs;
    apply_lists(lu->extract_lists(a), h);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(h[static_cast<std::size_t>(i)], f[static_cast<std::size_t>(i)], 1e-15);
}

TEST(FixedLu, ListsLeaveOutExactZerosButKeepNaN) {
    // Row 1 has an entry in column 0 structurally, but its value is 0 in the factored matrix.
    const std::vector<double> plan_jm = {2, 1, 1, 2};
    const auto lu = FixedLu::plan(plan_jm, 2, {0, 1});
    ASSERT_TRUE(lu);
    std::vector<double> a = {2, 0, 0, 2};
    std::vector<double> f = {2, 4};
    ASSERT_TRUE(lu->solve(a, f));
    const auto lists = lu->extract_lists(a);
    EXPECT_TRUE(lists.l_entries.empty());
    EXPECT_TRUE(lists.u_entries.empty());
    ASSERT_EQ(lists.u_rows.size(), 2u);
    EXPECT_EQ(lists.u_rows[0].pivot, 1u);  // last pivot first
    EXPECT_EQ(lists.u_rows[0].inv_diag, 0.5);

    std::vector<double> b = {2, std::numeric_limits<double>::quiet_NaN(), 1, 2};
    std::vector<double> g = {1, 1};
    lu->solve(b, g);
    const auto nan_lists = lu->extract_lists(b);
    ASSERT_EQ(nan_lists.u_entries.size(), 1u);
    EXPECT_TRUE(std::isnan(nan_lists.u_entries[0].value));
}

TEST(FixedLu, FingerprintDependsOnPatternAndOrderOnly) {
    const std::vector<double> a = {3, -1, 0, -1, 3, 2, 0, -2, 5};
    const std::vector<double> b = {7, -0.25, 0, -9, 1, 4, 0, -6, 2};
    const std::vector<double> c = {3, -1, 1, -1, 3, 2, 0, -2, 5};  // one more entry
    const auto la = FixedLu::plan(a, 3, {0, 1, 2});
    const auto lb = FixedLu::plan(b, 3, {0, 1, 2});
    const auto lc = FixedLu::plan(c, 3, {0, 1, 2});
    const auto ld = FixedLu::plan(a, 3, {2, 1, 0});
    ASSERT_TRUE(la && lb && lc && ld);
    EXPECT_EQ(la->fingerprint(), lb->fingerprint());
    EXPECT_NE(la->floor, lb->floor);
    EXPECT_NE(la->fingerprint(), lc->fingerprint());
    EXPECT_NE(la->fingerprint(), ld->fingerprint());
}

TEST(FixedLu, PatternPositionsFollowBelowThenUpper) {
    const std::vector<double> jm = {3, -1, -1, -1, 3, 0, -1, 0, 3};
    const auto lu = FixedLu::plan(jm, 3, {0, 1, 2});
    ASSERT_TRUE(lu);
    // Pivot 0 eliminates rows 1 and 2 (upper 1, 2); the fill makes pivot 1 eliminate row 2 (upper 2).
    EXPECT_EQ(lu->below[0], (Order{1, 2}));
    EXPECT_EQ(lu->upper[0], (Order{1, 2}));
    EXPECT_EQ(lu->below[1], (Order{2}));
    EXPECT_EQ(lu->upper[1], (Order{2}));
    EXPECT_EQ(lu->pattern_positions(), (Order{3, 4, 5, 6, 7, 8, 7, 8}));
    const auto s = lu->stats();
    EXPECT_EQ(s.below_total, 3u);
    EXPECT_EQ(s.n, 3u);
    EXPECT_EQ(s.upper_total, 3u);
}

TEST(FixedLu, KernelSourceWritesEveryPositionOut) {
    const std::vector<double> jm = {3, -1, -1, -1, 3, 0, -1, 0, 3};
    const auto lu = FixedLu::plan(jm, 3, {0, 1, 2});
    ASSERT_TRUE(lu);
    const std::string text = lu->emit_kernel_source("lu_star3");
    char fp[32];
    std::snprintf(fp, sizeof fp, "0x%016llx", static_cast<unsigned long long>(lu->fingerprint()));
    EXPECT_NE(text.find(fp), std::string::npos);
    EXPECT_NE(text.find("do not edit by hand"), std::string::npos);
    EXPECT_NE(text.find("bool lu_star3(std::span<double> jm, std::span<double> f, double floor)"), std::string::npos);
    EXPECT_NE(text.find("jm.size() < 9u || f.size() < 3u"), std::string::npos);
    // Pivot 0 eliminates row 1: jm[4] -= m·jm[1] and jm[5] -= m·jm[2].
    EXPECT_NE(text.find("m = jm[3] / d;\n    if (m != 0.0) {\n        jm[4] -= m * jm[1];\n        jm[5] -= m * jm[2];\n"
                        "        f[1] -= m * f[0];"),
              std::string::npos);
    EXPECT_NE(text.find("f[0] = m / jm[0];\n    return true;\n}\n"), std::string::npos);
}

bool always_fails(std::span<double>, std::span<double>, double) { return false; }
bool other_kernel(std::span<double>, std::span<double>, double) { return true; }

TEST(FixedLu, RegisteredKernelIsAttachedByFingerprint) {
    // A pattern no other test plans: a 5-node chain in reverse order.
    std::vector<double> jm(25, 0.0);
    for (std::size_t i = 0; i < 5; ++i) {
        jm[i * 5 + i] = 2;
        if (i + 1 < 5) jm[i * 5 + i + 1] = jm[(i + 1) * 5 + i] = -1;
    }
    const Order order = {4, 3, 2, 1, 0};
    const auto before = FixedLu::plan(jm, 5, order);
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->kernel);
    KernelRegistry::register_kernel(before->fingerprint(), &always_fails);
    KernelRegistry::register_kernel(before->fingerprint(), &other_kernel);  // ignored: the first stays
    const auto after = FixedLu::plan(jm, 5, order);
    ASSERT_TRUE(after && after->kernel);
    EXPECT_EQ(*after->kernel, &always_fails);
    auto a = jm;
    std::vector<double> f(5, 1.0);
    EXPECT_FALSE(after->solve(a, f));
    // Other patterns stay generic.
    const auto natural = FixedLu::plan(jm, 5, {0, 1, 2, 3, 4});
    ASSERT_TRUE(natural);
    EXPECT_FALSE(natural->kernel);
}

}  // namespace
}  // namespace solver
