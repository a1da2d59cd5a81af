// Dense LU with partial pivoting: solutions, pivot choice and the singular report.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "solver/mna/dense_lu.hpp"

namespace solver {
namespace {

TEST(DenseLu, EmptySystemSucceeds) {
    std::vector<double> a, b;
    EXPECT_TRUE(dense_lu(a, b, 0).has_value());
}

TEST(DenseLu, SolvesAGyratorCoupledSystem) {
    // Two nodes with conductances to ground coupled by a gyrator of 1 mS.
    std::vector<double> a = {2e-3, 1e-3, -1e-3, 5e-4};
    std::vector<double> b = {1e-3, 0.0};
    ASSERT_TRUE(dense_lu(a, b, 2).has_value());
    // Cramer: det = 1e-6 + 1e-6 = 2e-6.
    EXPECT_NEAR(b[0], (1e-3 * 5e-4) / 2e-6, 1e-12);
    EXPECT_NEAR(b[1], (2e-3 * 0.0 + 1e-3 * 1e-3) / 2e-6, 1e-12);
}

TEST(DenseLu, EqualMagnitudesPickTheUpperRow) {
    // Rows 1 and 2 tie in column 0 (|−2| = |2|); row 1 is the upper one and wins.
    // Rows 1 and 2 differ elsewhere, so a swap with row 2 would show in a[0..2].
    std::vector<double> a = {1, 0, 0, -2, 1, 0, 2, 0, 1};
    std::vector<double> b = {1, 0, 0};
    ASSERT_TRUE(dense_lu(a, b, 3).has_value());
    EXPECT_EQ(a[0], -2.0);
    EXPECT_EQ(a[1], 1.0);
    EXPECT_EQ(a[2], 0.0);
    EXPECT_NEAR(b[0], 1.0, 1e-15);
    EXPECT_NEAR(b[1], 2.0, 1e-15);
    EXPECT_NEAR(b[2], -2.0, 1e-15);
}

TEST(DenseLu, ReportsTheSingularColumn) {
    struct Case {
        std::vector<double> a;
        std::size_t n;
        std::uint64_t column;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{1, 0, 0, 0}, 2, 1},                      // second column empty after the first pivot
        {{0, 1, 0, 1}, 2, 0},                      // first column empty
        {{1, 1, 1, 1}, 2, 1},                      // dependent rows
        {{1e-19, 0, 0, 1}, 2, 0},                  // below 1e-18
        {{nan, 0, 0, 1}, 2, 0},                    // a NaN never serves as a pivot
        {{1, 2, 3, 2, 4, 6, 1, 0, 1}, 3, 2},       // rank 2
    };
    for (const auto& c : cases) {
        auto a = c.a;
        std::vector<double> b(c.n, 1.0);
        const auto r = dense_lu(a, b, c.n);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), NrError::singular(c.column));
    }
    EXPECT_EQ(NrError::singular(7).text(), "singulárna matica v stĺpci 7");
    EXPECT_EQ(NrError::not_converged().text(), "NR nekonvergovala");
}

TEST(DenseLu, PivotOfExactly1e18Passes) {
    std::vector<double> a = {1e-18};
    std::vector<double> b = {1e-18};
    ASSERT_TRUE(dense_lu(a, b, 1).has_value());
    EXPECT_EQ(b[0], 1.0);
}

}  // namespace
}  // namespace solver
