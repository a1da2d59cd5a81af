// Eigen-decomposition edge cases: sizes 0 and 1, zero and rotation matrices,
// non-finite input, balancing by powers of two, exceptional shifts and the sweep limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "solver/modal/balance.hpp"
#include "solver/modal/eigen_decompose.hpp"
#include "solver/modal/hessenberg.hpp"
#include "solver/modal/schur_qr.hpp"

namespace solver {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(EigenDecompose, EmptyMatrixGivesEmptyResult) {
    const auto eig = eigen_decompose({}, 0);
    ASSERT_TRUE(eig);
    EXPECT_TRUE(eig->re.empty());
    EXPECT_TRUE(eig->im.empty());
    EXPECT_TRUE(eig->V.empty());
}

TEST(EigenDecompose, OneByOneIsItsOwnEigenvalue) {
    for (const double a : {-2.5, 0.0, 1e-300, 7.0}) {
        const std::vector<double> m{a};
        const auto eig = eigen_decompose(m, 1);
        ASSERT_TRUE(eig) << a;
        EXPECT_EQ(eig->re, std::vector<double>{a});
        EXPECT_EQ(eig->im, std::vector<double>{0.0});
        EXPECT_EQ(eig->V, std::vector<double>{1.0});
    }
}

TEST(EigenDecompose, ZeroMatrixOfSizeTwoOrMoreFails) {
    for (const std::size_t n : {2u, 3u, 6u}) {
        const std::vector<double> zero(n * n, 0.0);
        EXPECT_FALSE(eigen_decompose(zero, n)) << n;
    }
}

TEST(EigenDecompose, RotationGivesConjugatePairWithExactVectors) {
    const std::vector<double> rotation{0.0, -1.0, 1.0, 0.0};
    const auto eig = eigen_decompose(rotation, 2);
    ASSERT_TRUE(eig);
    EXPECT_EQ(eig->re, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(eig->im, (std::vector<double>{1.0, -1.0}));
    EXPECT_EQ(eig->V, (std::vector<double>{-1.0, 0.0, 0.0, 1.0}));
}

TEST(EigenDecompose, InputIsNotChanged) {
    const std::vector<double> m{1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 10.0};
    const std::vector<double> copy = m;
    ASSERT_TRUE(eigen_decompose(m, 3));
    EXPECT_EQ(m, copy);
}

TEST(EigenDecompose, NonFiniteEntriesFailWithoutHanging) {
    // An infinite entry makes a column sum infinite, which the balancing could
    // otherwise quarter for ever.
    struct Case {
        std::size_t row, col;
        double value;
    };
    const Case cases[] = {{0, 0, kNaN}, {1, 0, kInf}, {0, 2, -kInf}, {2, 1, kNaN}, {2, 2, kInf}};
    for (const Case& c : cases) {
        std::vector<double> m{1.0, 2.0, 0.5, -1.0, 3.0, 0.25, 4.0, -2.0, 1.0};
        m[c.row * 3 + c.col] = c.value;
        EXPECT_FALSE(eigen_decompose(m, 3)) << c.row << "," << c.col;
    }
}

TEST(Balance, OverflowingColumnSumLeavesIndexUnscaled) {
    // Finite entries whose column sum overflows to infinity.
    SquareMatrix h(std::vector<double>{0.0, 1.0, 1.0, 1.5e308, 0.0, 1.0, 1.5e308, 1.0, 0.0}, 3);
    const std::vector<double> scale = balance_matrix(h);
    EXPECT_EQ(scale[0], 1.0);
    const auto eig = eigen_decompose(std::vector<double>{0.0, 1.0, 1.0, 1.5e308, 0.0, 1.0, 1.5e308, 1.0, 0.0}, 3);
    if (eig) {  // whatever the outcome, it is finite and it ends
        for (const double v : eig->V) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(Balance, ScalesByPowersOfTwoAndEigenvectorsFollow) {
    // Rows and columns of a well-scaled matrix spread over sixteen decades.
    const std::size_t n = 5;
    const double base[] = {4, 1, -2, 0.5, 1, 2, -3, 1, 1, 0.25, 0.5, 1, 2, -1, 3, 1, 0, 1.5, -1, 2, 3, 1, -0.5, 2, 1};
    const double decades[] = {-8, -3, 0, 4, 8};
    std::vector<double> a(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) a[i * n + j] = base[i * n + j] * std::pow(10.0, decades[i] - decades[j]);
    }
    SquareMatrix balanced(a, n);
    const std::vector<double> scale = balance_matrix(balanced);
    bool scaled = false;
    for (const double d : scale) {
        int exponent = 0;
        EXPECT_EQ(std::frexp(d, &exponent), 0.5) << d;
        scaled = scaled || d != 1.0;
    }
    EXPECT_TRUE(scaled);
    // The balanced matrix is a fixed point of balancing...
    SquareMatrix again = balanced;
    for (const double d : balance_matrix(again)) EXPECT_EQ(d, 1.0);
    // ...so the vectors of the original are exactly D times those of the balanced one.
    const auto eig = eigen_decompose(a, n);
    const auto eig_balanced = eigen_decompose(balanced.values(), n);
    ASSERT_TRUE(eig);
    ASSERT_TRUE(eig_balanced);
    EXPECT_EQ(eig->re, eig_balanced->re);
    EXPECT_EQ(eig->im, eig_balanced->im);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) EXPECT_EQ(eig->V[i * n + j], scale[i] * eig_balanced->V[i * n + j]);
    }
}

// A 2×2 off-diagonal pair is scaled only when the scaling shrinks the sum of
// the two by more than 5 %: with column sum 1 and row sum k, f = 2 (k in (2, 8))
// brings 2 + k/2 against 0.95·(1 + k), which wins only for k above 7/3; f = 1/2
// (k in (1/8, 1/2)) brings 1/2 + 2k, which wins only for k below 0.45/1.05.
TEST(Balance, ScalesOnlyForAFivePercentGain) {
    struct Case {
        double row, col;  // off-diagonal entries H[0][1] and H[1][0]
        double scale0;    // the resulting D[0]; D[1] stays 1
    };
    const Case cases[] = {
        {2.2, 1.0, 1.0}, {2.4, 1.0, 2.0}, {16.0, 1.0, 4.0}, {0.45, 1.0, 1.0},
        {0.42, 1.0, 0.5}, {1.0, 1.0, 1.0}, {0.0, 1.0, 1.0}, {1.0, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        SquareMatrix h(std::vector<double>{5.0, c.row, c.col, -3.0}, 2);  // the diagonal plays no part
        const std::vector<double> scale = balance_matrix(h);
        EXPECT_EQ(scale, (std::vector<double>{c.scale0, 1.0})) << c.row;
        EXPECT_EQ(h(0, 1), c.row / c.scale0) << c.row;
        EXPECT_EQ(h(1, 0), c.col * c.scale0) << c.row;
        EXPECT_EQ(h(0, 0), 5.0);
        EXPECT_EQ(h(1, 1), -3.0);
    }
}

// With a zero leading entry the reflector takes g = +√h (only a positive entry
// negates it), so this reduction is the exact exchange of rows and columns 1, 2.
TEST(Hessenberg, ZeroLeadingEntryGivesThePositiveSubdiagonal) {
    SquareMatrix h(std::vector<double>{1, 2, 3, 0, 4, 5, 6, 7, 8}, 3);
    const SquareMatrix v = reduce_to_hessenberg(h);
    const double hessenberg[3][3] = {{1, 3, 2}, {6, 8, 7}, {0, 5, 4}};
    for (std::ptrdiff_t i = 0; i < 3; ++i) {
        for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(i - 1, 0); j < 3; ++j) EXPECT_EQ(h(i, j), hessenberg[i][j]);
    }
    EXPECT_EQ(v.values(), (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 1, 0}));
    EXPECT_EQ(hessenberg_norm(h), 36.0);
}

// A real pair from a block with equal diagonal entries (p = 0) takes z = p + √q:
// the larger root comes first.
TEST(EigenDecompose, EqualDiagonalRealPairListsThePlusRootFirst) {
    const std::vector<double> a{1.0, 4.0, 1.0, 1.0};
    const auto eig = eigen_decompose(a, 2);
    ASSERT_TRUE(eig);
    EXPECT_EQ(eig->re, (std::vector<double>{3.0, -1.0}));
    EXPECT_EQ(eig->im, (std::vector<double>{0.0, 0.0}));
    // Column 0 along (2, 1), column 1 along (2, −1).
    EXPECT_NEAR(eig->V[0] - 2.0 * eig->V[2], 0.0, 1e-15);
    EXPECT_NEAR(eig->V[1] + 2.0 * eig->V[3], 0.0, 1e-15);
    EXPECT_NE(eig->V[2], 0.0);
    EXPECT_NE(eig->V[3], 0.0);
}

// A cyclic permutation stalls the plain double shift (its shifts are zero and
// the matrix orthogonal): only the exceptional shift gets it going.
std::vector<double> cyclic_blocks(std::size_t block, std::size_t blocks) {
    const std::size_t n = block * blocks;
    std::vector<double> m(n * n, 0.0);
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t o = b * block;
        for (std::size_t i = 1; i < block; ++i) m[(o + i) * n + o + i - 1] = 1.0;
        m[o * n + o + block - 1] = 1.0;
    }
    return m;
}

SchurQrOutcome run_qr(const std::vector<double>& a, std::size_t n, std::uint64_t limit) {
    SquareMatrix h(a, static_cast<std::ptrdiff_t>(n));
    balance_matrix(h);
    SquareMatrix v = reduce_to_hessenberg(h);
    const double norm = hessenberg_norm(h);
    std::vector<double> re, im;
    return schur_qr(h, v, re, im, norm, limit);
}

TEST(SchurQr, CyclicPermutationNeedsExceptionalShift) {
    const auto outcome = run_qr(cyclic_blocks(4, 1), 4, 400);
    EXPECT_TRUE(outcome.converged);
    EXPECT_EQ(outcome.shifts_at_10, 1u);
    EXPECT_EQ(outcome.shifts_at_30, 0u);
    EXPECT_GT(outcome.sweeps, 10u);

    const auto eig = eigen_decompose(cyclic_blocks(4, 1), 4);
    ASSERT_TRUE(eig);
    // The fourth roots of unity.
    int real_plus = 0, real_minus = 0, pairs = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(std::hypot(eig->re[k], eig->im[k]), 1.0, 1e-12);
        if (std::fabs(eig->im[k]) < 1e-12) (eig->re[k] > 0 ? real_plus : real_minus) += 1;
        if (eig->im[k] > 0.5) ++pairs;
    }
    EXPECT_EQ(real_plus, 1);
    EXPECT_EQ(real_minus, 1);
    EXPECT_EQ(pairs, 1);
}

TEST(SchurQr, SweepLimitCountsTheWholeMatrix) {
    const auto one = run_qr(cyclic_blocks(4, 1), 4, 400);
    const auto two = run_qr(cyclic_blocks(4, 2), 8, 800);
    ASSERT_TRUE(one.converged);
    ASSERT_TRUE(two.converged);
    // Each block needs about as many sweeps as the single one, and the count runs on.
    EXPECT_GT(two.sweeps, one.sweeps + 10);
    EXPECT_TRUE(run_qr(cyclic_blocks(4, 2), 8, two.sweeps).converged);
    EXPECT_FALSE(run_qr(cyclic_blocks(4, 2), 8, two.sweeps - 1).converged);
    // A limit above what any single eigenvalue needed still fails for the whole.
    EXPECT_FALSE(run_qr(cyclic_blocks(4, 2), 8, one.sweeps + 1).converged);
    // The routine's own limit is 100·n.
    EXPECT_TRUE(eigen_decompose(cyclic_blocks(4, 2), 8));
}

TEST(SchurQr, CyclicPermutationStallsForTenSweepsExactly) {
    // The zero shifts leave the permutation unchanged, so nothing happens until
    // the exceptional shift of iteration 10, and each later start adds a sweep.
    EXPECT_FALSE(run_qr(cyclic_blocks(4, 1), 4, 10).converged);
    const auto outcome = run_qr(cyclic_blocks(4, 1), 4, 400);
    EXPECT_EQ(outcome.sweeps, 18u);
    EXPECT_EQ(outcome.shifts_at_10, 1u);
}

// Day's matrix: two nearly decoupled 2×2 blocks of a symmetric orthogonal-like
// form on which the ad hoc shifts make slow progress.
std::vector<double> day_matrix(double delta) { return {0, 1, 0, 0, 1, 0, -delta, 0, 0, delta, 0, 1, 0, 0, 1, 0}; }

TEST(SchurQr, SecondExceptionalShiftAfterThirtyStalledSweeps) {
    const auto outcome = run_qr(day_matrix(1e-3), 4, 400);
    EXPECT_TRUE(outcome.converged);
    EXPECT_EQ(outcome.shifts_at_10, 1u);
    EXPECT_EQ(outcome.shifts_at_30, 1u);
    EXPECT_GT(outcome.sweeps, 30u);
    const auto eig = eigen_decompose(day_matrix(1e-3), 4);
    ASSERT_TRUE(eig);
    // A·V = V·Λ column by column.
    const auto a = day_matrix(1e-3);
    for (std::size_t j = 0; j < 4; ++j) {
        for (std::size_t k = 0; k < 4; ++k) {
            double av = 0.0;
            for (std::size_t l = 0; l < 4; ++l) av += a[j * 4 + l] * eig->V[l * 4 + k];
            double vl = eig->re[k] * eig->V[j * 4 + k];
            if (eig->im[k] > 0) vl -= eig->im[k] * eig->V[j * 4 + k + 1];
            if (eig->im[k] < 0) vl -= eig->im[k] * eig->V[j * 4 + k - 1];
            EXPECT_NEAR(av, vl, 1e-14);
        }
    }
}

TEST(SchurQr, SecondShiftFixesTheSweepCount) {
    // Past iteration 30 the count depends on the second shift and its sign rule.
    EXPECT_EQ(run_qr(day_matrix(1e-3), 4, 400).sweeps, 34u);
}

// The routine's own limit is exactly 100·n sweeps: two couplings of Day's
// matrix need 400 and 401 of them for n = 4. Counts this long also pin both
// exceptional shifts' constants: a slightly different one moves them.
TEST(SchurQr, EigenDecomposeAllowsExactlyHundredSweepsPerRow) {
    const double needs_400 = 5.997e-8;
    const double needs_401 = 5.989e-8;
    EXPECT_EQ(run_qr(day_matrix(needs_400), 4, 1000).sweeps, 400u);
    EXPECT_EQ(run_qr(day_matrix(needs_401), 4, 1000).sweeps, 401u);
    EXPECT_TRUE(eigen_decompose(day_matrix(needs_400), 4));
    EXPECT_FALSE(eigen_decompose(day_matrix(needs_401), 4));
}

TEST(SchurQr, StagnatingIterationFailsAtTheSweepLimit) {
    // Closer coupling defeats both ad hoc shifts: the iteration stops after 100·n sweeps.
    const auto outcome = run_qr(day_matrix(1e-8), 4, 400);
    EXPECT_FALSE(outcome.converged);
    EXPECT_EQ(outcome.sweeps, 401u);
    EXPECT_FALSE(eigen_decompose(day_matrix(1e-8), 4));
}

}  // namespace
}  // namespace solver
