// Eigen-decomposition of many random matrices against Eigen: residuals and eigenvalues.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "random_systems.hpp"
#include "solver/modal/balance.hpp"
#include "solver/modal/eigen_decompose.hpp"

namespace solver {
namespace {

using testing::Matrix;
using Cplx = std::complex<double>;

// Frobenius norm of a flat matrix: the square root of the sum of squares of all entries.
double frobenius(const Matrix& m) {
    double sum = 0.0;
    for (const double x : m) sum += x * x;
    return std::sqrt(sum);
}

// ‖A·V − V·Λ‖ / (‖A‖·‖V‖), Λ block diagonal with (λ, z; −z, λ) for a pair.
double relative_residual(const Matrix& a, const EigenDecomposition& eig, std::size_t n) {
    const Matrix av = testing::multiply(a, eig.V, n);
    double sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t k = 0; k < n; ++k) {
            // A pair in columns k (positive imaginary part) and k+1 holds Vr and Vi of one complex
            // vector. A(Vr + iVi) = (a + ib)(Vr + iVi) gives A·Vr = a·Vr − b·Vi and A·Vi = b·Vr +
            // a·Vi. The two subtractions produce these because im[k+1] = −b.
            double vl = eig.V[j * n + k] * eig.re[k];
            if (eig.im[k] > 0) vl -= eig.im[k] * eig.V[j * n + k + 1];
            if (eig.im[k] < 0) vl -= eig.im[k] * eig.V[j * n + k - 1];
            const double d = av[j * n + k] - vl;
            sum += d * d;
        }
    }
    const double scale = frobenius(a) * frobenius(eig.V);
    // An all-zero A or V makes the scale zero, so the absolute residual is returned; for n = 0
    // that is 0.
    return scale == 0.0 ? std::sqrt(sum) : std::sqrt(sum) / scale;
}

// Eigenvalues of a reference matrix with their condition numbers
// ‖left vector‖·‖right vector‖ / |left·right|, from Eigen.
struct Reference {
    std::vector<Cplx> values;
    // Infinity where the eigenvector matrix cannot be inverted to finite values, which keeps that
    // eigenvalue out of the comparison.
    std::vector<double> condition;
    // Frobenius norm of the reference matrix, a factor in each eigenvalue's error bound.
    double norm = 0.0;
};

Reference eigen_reference(const Matrix& m, std::size_t n) {
    Eigen::MatrixXd a(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            a(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = m[i * n + j];
        }
    }
    Reference ref;
    ref.norm = a.norm();
    // A 0×0 matrix has no eigenvalues, so the solver is not run.
    if (n == 0) return ref;
    Eigen::EigenSolver<Eigen::MatrixXd> solver(a);
    EXPECT_EQ(solver.info(), Eigen::Success);
    const Eigen::MatrixXcd vectors = solver.eigenvectors();
    const Eigen::MatrixXcd left = vectors.inverse();  // rows: left vectors scaled to left·right = 1
    for (Eigen::Index i = 0; i < static_cast<Eigen::Index>(n); ++i) {
        ref.values.push_back(solver.eigenvalues()(i));
        const double k = left.row(i).norm() * vectors.col(i).norm();
        // NaN as well as infinity is mapped to infinity, so the filter in compare_eigenvalues
        // skips that eigenvalue.
        ref.condition.push_back(std::isfinite(k) ? k : std::numeric_limits<double>::infinity());
    }
    return ref;
}

// Conjugate pairs must sit in adjacent slots, with the positive imaginary part first, identical
// real parts and exactly negated imaginary parts. Every other eigenvalue must be exactly real. The
// ASSERT keeps a pair from starting in the last slot, and ++k skips the partner.
void check_structure(const EigenDecomposition& eig, std::size_t n, const std::string& label) {
    for (std::size_t k = 0; k < n; ++k) {
        if (eig.im[k] > 0) {
            ASSERT_LT(k + 1, n) << label;
            EXPECT_EQ(eig.re[k], eig.re[k + 1]) << label;
            EXPECT_EQ(eig.im[k + 1], -eig.im[k]) << label;
            ++k;
        } else {
            EXPECT_EQ(eig.im[k], 0.0) << label;
        }
    }
}

// Sizes from 0 to 120, with more draws of the small ones.
const std::size_t kSizes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 13, 17, 24, 32, 45, 64, 90, 120};

// Ten draws up to size 10, three up to 32 and one above. For the Gaussian test this makes 100 + 12
// + 4 = 116 matrices.
int draws_for(std::size_t n) { return n <= 10 ? 10 : n <= 32 ? 3 : 1; }

struct Tally {
    std::size_t matrices = 0;
    std::size_t compared = 0;
    double worst_eigenvalue = 0.0;
    double worst_residual = 0.0;

    void print(const char* family) const {
        std::printf("%s: %zu matrices, %zu eigenvalues compared, worst relative difference %.3g, worst residual %.3g\n",
                    family, matrices, compared, worst_eigenvalue, worst_residual);
    }
};

// Every well-conditioned reference eigenvalue (error bound far below 1e-9 of its
// magnitude) has one of ours within 1e-9 relative.
void compare_eigenvalues(const EigenDecomposition& eig, const Reference& ref, const std::string& label, Tally& tally) {
    ASSERT_EQ(eig.re.size(), ref.values.size()) << label;
    for (std::size_t i = 0; i < ref.values.size(); ++i) {
        const Cplx lambda = ref.values[i];
        const double magnitude = std::abs(lambda);
        // An eigenvalue is compared only when the first-order bound condition·‖A‖·1e-16 is below
        // 1e-11·|λ|, a hundred times under the tolerance. With ‖A‖ = 10 and |λ| = 1, the condition
        // must stay below 10^4. The test is negated so that a NaN bound or a zero eigenvalue (0 <
        // 0 is false) is skipped.
        if (!(ref.condition[i] * ref.norm * 1e-16 < 1e-11 * magnitude)) continue;
        double nearest = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < eig.re.size(); ++k) {
            // Nearest of all our eigenvalues, so two reference values may be matched by the same
            // computed one.
            nearest = std::min(nearest, std::abs(Cplx(eig.re[k], eig.im[k]) - lambda));
        }
        const double relative = nearest / magnitude;
        ++tally.compared;
        tally.worst_eigenvalue = std::max(tally.worst_eigenvalue, relative);
        EXPECT_LE(relative, 1e-9) << label << " eigenvalue " << lambda;
    }
}

void decompose_and_check(const Matrix& a, std::size_t n, const Reference& ref, const std::string& label,
                         double residual_limit, Tally& tally) {
    const auto eig = eigen_decompose(a, n);
    // A failed decomposition ends this matrix's checks; the ASSERT returns only from this helper.
    ASSERT_TRUE(eig) << label;
    ++tally.matrices;
    check_structure(*eig, n, label);
    const double residual = relative_residual(a, *eig, n);
    tally.worst_residual = std::max(tally.worst_residual, residual);
    EXPECT_LE(residual, residual_limit) << label;
    compare_eigenvalues(*eig, ref, label, tally);
}

TEST(EigenDecomposeRandom, GaussianMatricesMatchEigen) {
    std::mt19937_64 rng(11);
    Tally tally;
    for (const std::size_t n : kSizes) {
        for (int draw = 0; draw < draws_for(n); ++draw) {
            const Matrix a = testing::gaussian_matrix(n, rng);
            decompose_and_check(a, n, eigen_reference(a, n), "gaussian n=" + std::to_string(n), 1e-13, tally);
        }
    }
    EXPECT_GT(tally.compared, 500u);
    tally.print("gaussian");
}

// Sparse matrices of small integers: exact zeros on and below the subdiagonal,
// ties and repeated values, exercising the skipped reflections and early splits.
TEST(EigenDecomposeRandom, SparseIntegerMatricesMatchEigen) {
    std::mt19937_64 rng(16);
    std::uniform_int_distribution<int> value(-4, 4);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Tally tally;
    for (const std::size_t n : kSizes) {
        // Sizes 90 and 120 are left out here.
        if (n > 64) continue;
        for (int draw = 0; draw < draws_for(n); ++draw) {
            Matrix a(n * n, 0.0);
            // Each entry is drawn from −4..4 with probability 1/4 and is zero otherwise. The draw
            // itself can be 0, so about 2/9 of the entries are non-zero.
            for (double& x : a) x = unit(rng) < 0.25 ? value(rng) : 0.0;
            const std::string label = "sparse n=" + std::to_string(n);
            const auto eig = eigen_decompose(a, n);
            if (!eig) {
                // Only a matrix without any non-zero Hessenberg part may fail (the zero-matrix case).
                EXPECT_EQ(std::count(a.begin(), a.end(), 0.0), static_cast<long>(n * n)) << label;
                continue;
            }
            decompose_and_check(a, n, eigen_reference(a, n), label, 1e-13, tally);
        }
    }
    tally.print("sparse integer");
}

// D·M·D⁻¹ has M's eigenvalues; with D spread over 10^±8 only balancing keeps them accurate.
TEST(EigenDecomposeRandom, DiagonallySimilarMatricesKeepEigenvalues) {
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> decade(-8.0, 8.0);
    Tally tally;
    for (const std::size_t n : kSizes) {
        if (n > 64) continue;
        for (int draw = 0; draw < draws_for(n); ++draw) {
            const Matrix m = testing::gaussian_matrix(n, rng);
            std::vector<double> d(n);
            // d_i = 10^u with u uniform in (−8, 8), so the factor d_i/d_j spans up to 10^16.
            for (double& x : d) x = std::pow(10.0, decade(rng));
            Matrix a(n * n);
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t j = 0; j < n; ++j) a[i * n + j] = d[i] * m[i * n + j] / d[j];
            }
            // The reference comes from m itself, which has the same eigenvalues without the bad
            // scaling. The residual limit is ten times looser than for plain Gaussian matrices.
            decompose_and_check(a, n, eigen_reference(m, n), "similar n=" + std::to_string(n), 1e-12, tally);
        }
    }
    EXPECT_GT(tally.compared, 200u);
    tally.print("diagonally similar");
}

// Rows and columns scaled independently: other eigenvalues, very uneven entries.
TEST(EigenDecomposeRandom, RowAndColumnScaledMatrices) {
    std::mt19937_64 rng(13);
    std::uniform_real_distribution<double> decade(-8.0, 8.0);
    Tally tally;
    for (const std::size_t n : kSizes) {
        if (n > 64) continue;
        for (int draw = 0; draw < draws_for(n); ++draw) {
            Matrix a = testing::gaussian_matrix(n, rng);
            std::vector<double> row(n), col(n);
            for (double& x : row) x = std::pow(10.0, decade(rng));
            for (double& x : col) x = std::pow(10.0, decade(rng));
            for (std::size_t i = 0; i < n; ++i) {
                // a_ij = m_ij·row_i·col_j is a two-sided scaling, not a similarity, so the
                // eigenvalues change.
                for (std::size_t j = 0; j < n; ++j) a[i * n + j] *= row[i] * col[j];
            }
            // Scaling by powers of two is exact, so the balanced copy has the same
            // eigenvalues, and Eigen (which does not balance) sees their true conditioning.
            SquareMatrix balanced(a, static_cast<std::ptrdiff_t>(n));
            balance_matrix(balanced);
            // The balanced copy serves only as the reference input; the decomposition itself still
            // receives the unbalanced a.
            decompose_and_check(a, n, eigen_reference(balanced.values(), n), "scaled n=" + std::to_string(n), 1e-12,
                                tally);
        }
    }
    EXPECT_GT(tally.compared, 200u);
    tally.print("row and column scaled");
}

// Companion matrices of polynomials with known roots inside the unit disc.
TEST(EigenDecomposeRandom, CompanionMatricesGiveTheirRoots) {
    std::mt19937_64 rng(14);
    std::uniform_real_distribution<double> radius(0.2, 0.95);
    std::uniform_real_distribution<double> angle(0.1, 3.0);
    Tally tally;
    for (const std::size_t n : {1u, 2u, 3u, 4u, 5u, 8u, 12u, 16u, 24u}) {
        for (int draw = 0; draw < 4; ++draw) {
            // Roots: pairs r·e^{±iθ} and, for odd n, one real root.
            std::vector<Cplx> roots;
            // Conjugate pairs are added while two more roots fit, and an odd n gets one real root
            // in (−0.95, −0.2). For n = 5 that is two pairs, then the real root; for n = 1 it is
            // only the real root.
            while (roots.size() + 2 <= n) {
                // Angles in (0.1, 3.0) keep each pair off the real axis, with an imaginary part of
                // at least about 0.2·sin 0.1 ≈ 0.02.
                const Cplx z = std::polar(radius(rng), angle(rng));
                roots.push_back(z);
                roots.push_back(std::conj(z));
            }
            if (roots.size() < n) roots.emplace_back(-radius(rng), 0.0);
            std::vector<Cplx> poly{1.0};  // monic, highest power first
            for (const Cplx& z : roots) {
                poly.push_back(0.0);
                // Multiplies by (t − z); running i downward lets poly[i] use the old poly[i − 1].
                // From {1}, one root gives {1, −z}.
                for (std::size_t i = poly.size() - 1; i > 0; --i) poly[i] -= z * poly[i - 1];
            }
            Matrix a(n * n, 0.0);
            // Because the roots are real or come in conjugate pairs, the coefficients are real up
            // to rounding. The first row holds their negatives and the subdiagonal holds ones, so
            // the characteristic polynomial is poly.
            for (std::size_t j = 0; j < n; ++j) a[j] = -poly[j + 1].real();
            for (std::size_t i = 1; i < n; ++i) a[i * n + i - 1] = 1.0;
            const std::string label = "companion n=" + std::to_string(n);
            decompose_and_check(a, n, eigen_reference(a, n), label, 1e-13, tally);
            const auto eig = eigen_decompose(a, n);
            ASSERT_TRUE(eig);
            for (const Cplx& z : roots) {
                double nearest = 1e300;
                for (std::size_t k = 0; k < n; ++k)
                    nearest = std::min(nearest, std::abs(Cplx(eig->re[k], eig->im[k]) - z));
                EXPECT_LT(nearest, 1e-6) << label;  // root sensitivity grows with the degree
            }
        }
    }
    tally.print("companion");
}

// Repeated (semisimple) and defective eigenvalues, and exactly singular matrices:
// the residual stays small even where the eigenvectors are nearly parallel.
TEST(EigenDecomposeRandom, RepeatedDefectiveAndSingularMatrices) {
    std::mt19937_64 rng(15);
    for (const std::size_t n : {2u, 3u, 4u, 5u, 6u, 9u, 16u, 30u}) {
        for (int draw = 0; draw < 3; ++draw) {
            const testing::Mixing mix = testing::random_mixing(n, rng, 1.0);
            auto similar = [&](const Matrix& core) {
                return testing::multiply(testing::multiply(mix.s, core, n), mix.s_inv, n);
            };
            Matrix repeated(n * n, 0.0), jordan(n * n, 0.0);
            for (std::size_t i = 0; i < n; ++i) {
                // Alternating 0.5 and −0.25 on the diagonal give two semisimple eigenvalues, of
                // multiplicity ⌈n/2⌉ and ⌊n/2⌋.
                repeated[i * n + i] = i % 2 == 0 ? 0.5 : -0.25;
                jordan[i * n + i] = 0.5;
                // Superdiagonal ones, except after every third row, give Jordan blocks of size
                // three for 0.5. For n = 5 the ones sit at (0,1), (1,2) and (3,4), giving blocks
                // of sizes 3 and 2.
                if (i + 1 < n && i % 3 != 2) jordan[i * n + i + 1] = 1.0;
            }
            Matrix singular = testing::gaussian_matrix(n, rng);
            // The last row copies row 0, so the matrix is singular for every n listed.
            for (std::size_t j = 0; j < n; ++j) singular[(n - 1) * n + j] = singular[j];  // two equal rows
            // The raw Jordan matrix is already upper triangular, unlike its mixed similar copy.
            const std::pair<const char*, Matrix> cases[] = {{"repeated", similar(repeated)},
                                                            {"defective", similar(jordan)},
                                                            {"raw jordan", jordan},
                                                            {"singular", singular}};
            for (const auto& [name, a] : cases) {
                const std::string label = std::string(name) + " n=" + std::to_string(n);
                const auto eig = eigen_decompose(a, n);
                ASSERT_TRUE(eig) << label;
                check_structure(*eig, n, label);
                EXPECT_LE(relative_residual(a, *eig, n), 1e-12) << label;
            }
            // The repeated eigenvalues are semisimple, hence accurate.
            const auto eig = eigen_decompose(similar(repeated), n);
            for (std::size_t k = 0; k < n; ++k) {
                // Each computed value is assigned to the nearer of the two targets, and the
                // tolerance on the real part is 5e-10.
                const double target = std::fabs(eig->re[k] - 0.5) < std::fabs(eig->re[k] + 0.25) ? 0.5 : -0.25;
                EXPECT_NEAR(eig->re[k], target, 1e-9 * 0.5) << n;
                EXPECT_NEAR(eig->im[k], 0.0, 1e-9) << n;
            }
            // The singular one has a zero eigenvalue.
            const auto eig_singular = eigen_decompose(singular, n);
            double smallest = 1e300;
            for (std::size_t k = 0; k < n; ++k)
                smallest = std::min(smallest, std::hypot(eig_singular->re[k], eig_singular->im[k]));
            // The zero eigenvalue is checked against a bound that grows with ‖singular‖ and is
            // never below 1e-12.
            EXPECT_LT(smallest, 1e-12 * (1.0 + frobenius(singular))) << n;
        }
    }
}

}  // namespace
}  // namespace solver
