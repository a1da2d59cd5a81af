// Fixed-plan LU against dense LU over thousands of random circuit-shaped matrices.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <random>

#include "test_support/allocation_counter.hpp"
#include "random_circuit_matrix.hpp"
#include "solver/mna/dense_lu.hpp"
#include "solver/mna/fixed_lu.hpp"

namespace solver {
namespace {

using test::random_circuit_matrix;

// Largest absolute entry, or 0 for an empty vector; serves as the scale for relative errors and
// for the growth ratio.
double inf_norm(const std::vector<double>& v) {
    double m = 0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Reads `b` at every index of `a`, so `b` must be at least as long as `a`.
double max_diff(const std::vector<double>& a, const std::vector<double>& b) {
    double m = 0;
    for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

// Applies the extracted lists as a full solve. The lower entries run in stored order, each
// subtracting mult·f[col] from f[row]. Then each upper row takes f[pivot], subtracts its entries
// in [lo, hi) and scales by inv_diag. This gives the right answer only if u_rows come in
// back-substitution order, so every f[col] it reads is already final.
void apply_lists(const LuLists& lists, std::vector<double>& f) {
    for (const auto& e : lists.l_entries) f[e.row] -= e.mult * f[e.col];
    for (const auto& r : lists.u_rows) {
        double s = f[r.pivot];
        for (std::uint32_t i = r.lo; i < r.hi; ++i) s -= lists.u_entries[i].value * f[lists.u_entries[i].col];
        f[r.pivot] = s * r.inv_diag;
    }
}

// Reciprocal condition estimate (1-norm) of a row-major matrix.
double rcond(const std::vector<double>& jm, std::size_t n) {
    // Copies the row-major matrix into Eigen; 1/rcond() then serves as the condition number in the
    // tolerance.
    Eigen::MatrixXd m(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < n; ++c) m(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = jm[r * n + c];
    return Eigen::PartialPivLU<Eigen::MatrixXd>(m).rcond();
}

// A plan of `jm` with its factors and the lists taken from them.
struct Factored {
    // The plan built from the matrix's pattern.
    FixedLu lu;
    // The matrix after solve has overwritten it with its factors in place.
    std::vector<double> factored;
    // Lists read from `factored`, so they belong to these values and not to the original matrix.
    LuLists lists;
};

// Uses EXPECT instead of ASSERT because gtest's ASSERT only works in functions returning void. The
// right-hand side of 1e-3 only drives solve; its solution is discarded.
Factored factor_with_lists(const std::vector<double>& jm, std::size_t n) {
    auto lu = FixedLu::create(jm, n);
    EXPECT_TRUE(lu);
    auto factored = jm;
    std::vector<double> f(n, 1e-3);
    EXPECT_TRUE(lu->solve(factored, f));
    auto lists = lu->extract_lists(factored);
    return {std::move(*lu), std::move(factored), std::move(lists)};
}

// Fixed seed, so a failing trial number can be reproduced. Sizes run from 1 to 60.
TEST(FixedLuRandom, SolveResolveAndListsAgreeWithDenseLu) {
    std::mt19937_64 rng(20261214);
    std::uniform_int_distribution<std::size_t> size(1, 60);
    std::normal_distribution<double> normal;
    constexpr int kMatrices = 2000;
    int compared = 0;
    double worst_ratio = 0.0;
    double worst_growth = 1.0;
    for (int trial = 0; trial < kMatrices; ++trial) {
        const std::size_t n = size(rng);
        const auto m = random_circuit_matrix(rng, n);
        const auto lu = FixedLu::create(m.jm, n);
        ASSERT_TRUE(lu) << "trial " << trial;

        // A second right-hand side checks that resolve and the lists reuse the factors for a
        // vector other than the one solve saw.
        std::vector<double> rhs(n), rhs2(n);
        for (auto& v : rhs) v = normal(rng) * 1e-3;
        for (auto& v : rhs2) v = normal(rng) * 1e-3;

        auto a = m.jm;
        std::vector<double> x_dense = rhs;
        ASSERT_TRUE(dense_lu(a, x_dense, n).has_value());
        // dense_lu overwrites `a` with its factors, so it is reset before the second solve.
        a = m.jm;
        std::vector<double> x_dense2 = rhs2;
        ASSERT_TRUE(dense_lu(a, x_dense2, n).has_value());

        // solve factors this copy in place; resolve and extract_lists below read those factors.
        auto factored = m.jm;
        std::vector<double> x_fixed = rhs;
        ASSERT_TRUE(lu->solve(factored, x_fixed)) << "trial " << trial;
        std::vector<double> x_resolve = rhs2;
        lu->resolve(factored, x_resolve);
        std::vector<double> x_lists = rhs2;
        apply_lists(lu->extract_lists(factored), x_lists);

        // Forward error ≲ n·eps·growth·cond: the fixed order does not pivot, so the growth of the
        // factored entries over the original ones enters the bound (partial pivoting keeps its own small).
        const double cond = 1.0 / rcond(m.jm, n);
        const double growth = std::max(1.0, inf_norm(factored) / inf_norm(m.jm));
        // Example: n = 10, cond = 1e3, growth = 1 gives 10·10·2.2e-16·1e3 = 2.2e-11. With n = 50
        // and cond = 1e11 the tolerance is about 1.1e-2, so that trial is skipped.
        const double tol = 10.0 * static_cast<double>(n) * 2.2e-16 * cond * growth;
        if (tol > 1e-2) continue;  // too ill-conditioned to say anything about agreement
        ++compared;
        // Errors are relative to the largest entry of the dense solution.
        const double e1 = max_diff(x_fixed, x_dense) / inf_norm(x_dense);
        const double e2 = max_diff(x_resolve, x_dense2) / inf_norm(x_dense2);
        const double e3 = max_diff(x_lists, x_dense2) / inf_norm(x_dense2);
        // Used only for the printed summary; the ASSERTs below do the checking.
        worst_ratio = std::max({worst_ratio, e1 / tol, e2 / tol, e3 / tol});
        worst_growth = std::max(worst_growth, growth);
        ASSERT_LE(e1, tol) << "trial " << trial << " n " << n << " cond " << cond;
        ASSERT_LE(e2, tol) << "trial " << trial << " n " << n << " cond " << cond;
        ASSERT_LE(e3, tol) << "trial " << trial << " n " << n << " cond " << cond;
    }
    // More than 1800 of the 2000 trials must be compared, so the skip cannot hide a general
    // failure.
    EXPECT_GT(compared, kMatrices * 9 / 10);
    std::printf("compared %d of %d matrices, worst error/tolerance %.3g, largest growth %.3g\n", compared,
                kMatrices, worst_ratio, worst_growth);
}

TEST(FixedLuRandom, FingerprintDependsOnlyOnThePattern) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<std::size_t> size(2, 60);
    std::uniform_real_distribution<double> scale(0.5, 2.0);
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t n = size(rng);
        const auto m = random_circuit_matrix(rng, n);
        // Same pattern, other values.
        auto other = m.jm;
        // Factors in [0.5, 2] never make an entry zero or nonzero, so the pattern stays the same.
        for (auto& v : other) v *= scale(rng);
        const auto a = FixedLu::create(m.jm, n);
        const auto b = FixedLu::create(other, n);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->q, b->q) << trial;  // the minimum-degree order reads only the pattern
        EXPECT_EQ(a->fingerprint(), b->fingerprint()) << trial;

        // One more entry outside the filled pattern changes the plan and its fingerprint.
        std::vector<bool> structural(n * n, false);
        for (std::size_t i = 0; i < n * n; ++i) structural[i] = m.jm[i] != 0.0;
        for (auto pos : a->pattern_positions()) structural[pos] = true;
        std::size_t free_pos = n * n;
        for (std::size_t i = 0; i < n * n && free_pos == n * n; ++i) {
            if (!structural[i]) free_pos = i;
        }
        // The filled pattern is fully dense, so no position is left to add.
        if (free_pos == n * n) continue;
        auto denser = m.jm;
        denser[free_pos] = 1e-6;
        // Reusing a's order keeps the ordering fixed, so only the extra entry can change the
        // fingerprint.
        const auto c = FixedLu::plan(denser, n, a->q);
        ASSERT_TRUE(c);
        EXPECT_NE(a->fingerprint(), c->fingerprint()) << trial;
    }
}

// The row-by-row forward list: each row's entries consecutive, and an entry reads f[col] only
// once col's own row is done. Summing a row in a register then gives the column-by-column
// forward step of the factored matrix (the plan's own sequence) bit for bit.
TEST(FixedLuRandom, RowByRowForwardListReadsOnlyFinishedRows) {
    std::mt19937_64 rng(31);
    std::uniform_int_distribution<std::size_t> size(1, 60);
    std::normal_distribution<double> normal;
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t n = size(rng);
        const auto m = random_circuit_matrix(rng, n);
        auto [lu, factored, lists] = factor_with_lists(m.jm, n);
        // Overwrites the extracted lists from the same factors; the checks below then apply to the
        // refilled lists.
        lu.refill_lists(factored, lists);  // a refill gives the same lists
        const auto& rows = lists.l_by_row;
        ASSERT_EQ(rows.size(), lists.l_entries.size()) << "trial " << trial;

        // Each row starts untouched, is open while its entries are read, and is done once a
        // different row begins.
        enum : int { kUntouched, kOpen, kDone };
        std::vector<int> state(n, kUntouched);
        std::int64_t open = -1;
        for (std::size_t e = 0; e < rows.size(); ++e) {
            const LuLower& entry = rows[e];
            // A row appearing again after it was closed means its entries were split, and the
            // assertion catches this.
            if (static_cast<std::int64_t>(entry.row) != open) {
                if (open >= 0) state[static_cast<std::size_t>(open)] = kDone;
                ASSERT_EQ(state[entry.row], kUntouched) << "trial " << trial << ": row " << entry.row << " split";
                state[entry.row] = kOpen;
                open = entry.row;
            }
            ASSERT_NE(entry.col, entry.row) << "trial " << trial;
            // No later entry may write to the column this entry reads, so every value read is
            // already final.
            for (std::size_t later = e; later < rows.size(); ++later) {
                ASSERT_NE(rows[later].row, entry.col) << "trial " << trial << " entry " << e;
            }
        }

        std::vector<double> rhs(n);
        for (auto& v : rhs) v = normal(rng);
        std::vector<double> by_column = rhs;
        // Reference forward step taken straight from the pivot records: the multiplier is
        // factored[mi]/diag, and zero multipliers are skipped.
        for (const PivotRecord& pr : lu.piv) {
            const double d = factored[pr.diag];
            const double v = by_column[pr.pi];
            for (std::uint32_t t = pr.rows_lo; t < pr.rows_hi; ++t) {
                const double mult = factored[lu.rows[t].mi] / d;
                if (mult != 0.0) by_column[lu.rows[t].pj] -= mult * v;
            }
        }
        std::vector<double> by_entry = rhs;
        for (const auto& e : lists.l_entries) by_entry[e.row] -= e.mult * by_entry[e.col];
        std::vector<double> by_row = rhs;
        for (std::size_t e = 0; e < rows.size();) {
            const std::uint32_t row = rows[e].row;
            double acc = by_row[row];
            for (; e < rows.size() && rows[e].row == row; ++e) acc -= rows[e].mult * by_row[rows[e].col];
            by_row[row] = acc;
        }
        // Exact equality is intended: the three orders must agree bit for bit, not just within a
        // tolerance.
        ASSERT_EQ(by_column, by_entry) << "trial " << trial;
        ASSERT_EQ(by_column, by_row) << "trial " << trial;
    }
}

TEST(FixedLuRandom, SolvingAndRefillingListsDoNotAllocate) {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> scale(0.5, 2.0);
    for (std::size_t n : {5u, 30u, 60u}) {
        const auto m = random_circuit_matrix(rng, n);
        auto [lu, factored, lists] = factor_with_lists(m.jm, n);
        std::vector<double> f(n, 1e-3);
        const auto s = lu.stats();
        // Reserving the largest totals from stats lets refill_lists fill the vectors without
        // growing them.
        lists.l_entries.reserve(s.below_total);
        lists.u_entries.reserve(s.upper_total);

        // The scaled matrices are built before the count is taken, so their own allocations are
        // excluded.
        std::vector<std::vector<double>> jms;
        for (int k = 0; k < 4; ++k) {
            auto v = m.jm;
            for (auto& x : v) x *= scale(rng);
            jms.push_back(std::move(v));
        }
        // The counter covers every thread, so any allocation made by solve, resolve or
        // refill_lists shows up.
        const auto before = kuv::testing::allocation_count();
        for (auto& jm : jms) {
            // Resets the right-hand side so each solve starts from the same values; the results
            // themselves are not checked here.
            std::fill(f.begin(), f.end(), 1e-3);
            ASSERT_TRUE(lu.solve(jm, f));
            lu.resolve(jm, f);
            lu.refill_lists(jm, lists);
        }
        EXPECT_EQ(kuv::testing::allocation_count(), before) << n;
    }
}

}  // namespace
}  // namespace solver
