// Dense inverse: identity residuals, exact and tiny pivots, overflow and pivot ties.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "random_systems.hpp"
#include "solver/modal/invert_matrix.hpp"

namespace solver {
namespace {

double identity_residual(const std::vector<double>& a, const std::vector<double>& inverse, std::size_t n) {
    const auto product = testing::multiply(a, inverse, n);
    double worst = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j)
            worst = std::max(worst, std::fabs(product[i * n + j] - (i == j ? 1.0 : 0.0)));
    }
    return worst;
}

TEST(InvertMatrix, RandomMatricesGiveIdentityBothWays) {
    std::mt19937_64 rng(21);
    for (const std::size_t n : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 40u, 80u}) {
        for (int trial = 0; trial < 3; ++trial) {
            const auto a = testing::gaussian_matrix(n, rng);
            const auto inverse = invert_matrix(a, n);
            ASSERT_TRUE(inverse) << n;
            EXPECT_LE(identity_residual(a, *inverse, n), 1e-11) << n;
            EXPECT_LE(identity_residual(*inverse, a, n), 1e-11) << n;
        }
    }
}

TEST(InvertMatrix, PermutationNeedsRowExchanges) {
    const std::vector<double> p{0, 0, 1, 1, 0, 0, 0, 1, 0};
    const auto inverse = invert_matrix(p, 3);
    ASSERT_TRUE(inverse);
    EXPECT_EQ(*inverse, (std::vector<double>{0, 1, 0, 0, 0, 1, 1, 0, 0}));
}

TEST(InvertMatrix, EmptyMatrixHasEmptyInverse) {
    const auto inverse = invert_matrix({}, 0);
    ASSERT_TRUE(inverse);
    EXPECT_TRUE(inverse->empty());
}

TEST(InvertMatrix, ExactlyZeroPivotFailsTinyPivotSucceeds) {
    EXPECT_FALSE(invert_matrix(std::vector<double>{1.0, 2.0, 2.0, 4.0}, 2));
    EXPECT_FALSE(invert_matrix(std::vector<double>{0.0}, 1));
    const double tiny = std::ldexp(1.0, -52);
    const auto nearly = invert_matrix(std::vector<double>{1.0, 1.0, 1.0, 1.0 + tiny}, 2);
    ASSERT_TRUE(nearly);
    EXPECT_EQ((*nearly)[3], 1.0 / tiny);
    // A pivot so small that its inverse overflows fails.
    EXPECT_FALSE(invert_matrix(std::vector<double>{1e-310, 0.0, 0.0, 1.0}, 2));
    EXPECT_TRUE(invert_matrix(std::vector<double>{1e-300, 0.0, 0.0, 1.0}, 2));
}

TEST(InvertMatrix, NonFiniteEntryFails) {
    EXPECT_FALSE(invert_matrix(std::vector<double>{1.0, std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0}, 2));
    EXPECT_FALSE(invert_matrix(std::vector<double>{1.0, std::numeric_limits<double>::infinity(), 0.0, 1.0}, 2));
}

// Singular matrices (third row a combination of the first two) whose rounding
// leaves an exactly zero pivot or a tiny one depending on which row of the tied
// first column leads: only the upper row gives the outcomes below.
TEST(InvertMatrix, PivotTiesKeepTheUpperRow) {
    struct Case {
        std::vector<double> m;
        bool succeeds;
    };
    const Case cases[] = {
        {{1.0, 0.6, 0.9, -1.0, 0.7, 0.1, -0.7, 0.75, 0.27}, false},
        {{1.0, 0.2, 0.9, 1.0, 0.7, 0.7, 0.7999999999999999, 0.5099999999999999, 0.58}, false},
        {{1.0, 0.1, 3.0, -1.0, 0.7, 0.2, 0.5, 0.13, 1.8199999999999998}, true},
        {{1.0, 1.1, 0.1, 1.0, 0.1, 1.1, 0.4, 0.34, 0.14}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(invert_matrix(c.m, 3).has_value(), c.succeeds) << c.m[3] << " " << c.m[4];
        // With the tied rows exchanged the other leads, and the outcome flips.
        std::vector<double> swapped = c.m;
        std::swap_ranges(swapped.begin(), swapped.begin() + 3, swapped.begin() + 3);
        EXPECT_EQ(invert_matrix(swapped, 3).has_value(), !c.succeeds) << c.m[3] << " " << c.m[4];
    }
}

}  // namespace
}  // namespace solver
