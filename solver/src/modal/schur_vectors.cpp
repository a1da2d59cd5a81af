// Back-substitution for the eigenvectors of a real Schur form, then back-transformation.
#include "solver/modal/schur_vectors.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace solver {
namespace {

// Machine epsilon; scaled by norm it replaces a zero pivot, and it sets the threshold for
// rescaling a growing eigenvector column.
constexpr double kEps = std::numeric_limits<double>::epsilon();

// Result of complex_divide: the real part, then the imaginary part.
struct Complex {
    double re;
    double im;
};

// (xr + i·xi) / (yr + i·yi), dividing by the divisor's larger component first.
Complex complex_divide(double xr, double xi, double yr, double yi) {
    // Dividing through by the larger component keeps the ratio r within [-1, 1], so no
    // intermediate product can overflow. Example: 1 / (2 + i) gives r = 0.5, d = 2.5 and the
    // result 0.4 - 0.2i, which equals (2 - i) / 5.
    if (std::fabs(yr) > std::fabs(yi)) {
        const double r = yi / yr;
        const double d = yr + r * yi;
        return {(xr + r * xi) / d, (xi - r * xr) / d};
    }
    // This branch is taken when |yi| is at least |yr|, ties included. It uses the same scheme with
    // the roles of the two components swapped.
    const double r = yr / yi;
    const double d = yi + r * yr;
    return {(r * xr + xi) / d, (r * xi - xr) / d};
}

// Holds references to the Schur form h and to the eigenvalue parts. Each solve overwrites columns
// of h's upper part in place with an eigenvector of the quasi-triangular matrix, and it reads only
// columns to its left, which are still untouched.
struct BackSubstitution {
    SquareMatrix& h;
    const std::vector<double>& re;
    const std::vector<double>& im;
    double norm;

    double d(std::ptrdiff_t i) const { return re[static_cast<std::size_t>(i)]; }
    double e(std::ptrdiff_t i) const { return im[static_cast<std::size_t>(i)]; }

    // Eigenvector of the real eigenvalue at nn, written into column nn of h.
    void real_vector(std::ptrdiff_t nn) {
        const double p = d(nn);
        // l is the lowest row already solved, and row i's sum runs over columns l..nn. A block's
        // lower row leaves l unchanged, so it is not counted in its own block's sum.
        std::ptrdiff_t l = nn;
        double z = 0.0;
        double s = 0.0;
        // The last component is fixed at 1, which sets the scale that the rows above follow.
        h(nn, nn) = 1.0;
        for (std::ptrdiff_t i = nn - 1; i >= 0; --i) {
            const double w = h(i, i) - p;
            double r = 0.0;
            for (std::ptrdiff_t j = l; j <= nn; ++j) r += h(i, j) * h(j, nn);
            // A negative imaginary part marks the lower row of a 2×2 block. Its shifted diagonal
            // and its sum are kept in z and s and solved together with the row above on the next
            // pass.
            if (e(i) < 0.0) {
                z = w;
                s = r;
                continue;
            }
            l = i;
            if (e(i) == 0.0) {
                // A zero w means the diagonal equals the eigenvalue. kEps·norm stands in for it,
                // so the component is large but finite.
                h(i, nn) = w != 0.0 ? -r / w : -r / (kEps * norm);
            } else {
                // 2×2 block of a complex pair above: solve the real 2×2 system.
                const double x = h(i, i + 1);
                const double y = h(i + 1, i);
                // q is |λi - p|², the determinant of the block shifted by p, and t follows from it
                // by Cramer's rule.
                const double q = (d(i) - p) * (d(i) - p) + e(i) * e(i);
                const double t = (x * s - z * r) / q;
                h(i, nn) = t;
                // The second component comes from whichever equation has the larger coefficient, x
                // or z, so the division is never by the smaller number.
                h(i + 1, nn) = std::fabs(x) > std::fabs(z) ? (-r - w * t) / x : (-s - y * t) / z;
            }
            const double t = std::fabs(h(i, nn));
            // Rescales when eps·t² exceeds 1. For t = 1e9 this gives about 222, and entries i..nn
            // are divided by t; for t = 1e7 it gives about 0.02, and they are left as they are.
            if ((kEps * t) * t > 1) {
                for (std::ptrdiff_t j = i; j <= nn; ++j) h(j, nn) /= t;
            }
        }
    }

    // Eigenvector of the pair at nn-1, nn: real part in column nn-1, imaginary in nn.
    void complex_vector(std::ptrdiff_t nn) {
        // Called at the lower index of a pair, so q is the negative imaginary part and p the
        // shared real part.
        const double p = d(nn);
        const double q = e(nn);
        std::ptrdiff_t l = nn - 1;
        // Last vector component imaginary, so the matrix is triangular.
        if (std::fabs(h(nn, nn - 1)) > std::fabs(h(nn - 1, nn))) {
            h(nn - 1, nn - 1) = q / h(nn, nn - 1);
            h(nn - 1, nn) = -(h(nn, nn) - p) / h(nn, nn - 1);
        } else {
            const Complex c = complex_divide(0.0, -h(nn - 1, nn), h(nn - 1, nn - 1) - p, q);
            h(nn - 1, nn - 1) = c.re;
            h(nn - 1, nn) = c.im;
        }
        // The last component is set to 0 + 1i. Entry (nn, nn-1) now holds its real part, which
        // makes the pair's columns triangular.
        h(nn, nn - 1) = 0.0;
        h(nn, nn) = 1.0;
        double z = 0.0;
        double r = 0.0;
        double s = 0.0;
        // Rows nn-1 and nn are already set, so back-substitution starts two rows up.
        for (std::ptrdiff_t i = nn - 2; i >= 0; --i) {
            double ra = 0.0;
            double sa = 0.0;
            // ra and sa are row i dotted with the real and the imaginary column over the solved
            // rows l..nn.
            for (std::ptrdiff_t j = l; j <= nn; ++j) {
                ra += h(i, j) * h(j, nn - 1);
                sa += h(i, j) * h(j, nn);
            }
            const double w = h(i, i) - p;
            if (e(i) < 0.0) {
                z = w;
                r = ra;
                s = sa;
                continue;
            }
            l = i;
            if (e(i) == 0.0) {
                const Complex c = complex_divide(-ra, -sa, w, q);
                h(i, nn - 1) = c.re;
                h(i, nn) = c.im;
            } else {
                // Solve the complex 2×2 system of the pair block above.
                const double x = h(i, i + 1);
                const double y = h(i + 1, i);
                double vr = (d(i) - p) * (d(i) - p) + e(i) * e(i) - q * q;
                const double vi = (d(i) - p) * 2.0 * q;
                // When the complex determinant of the 2×2 system vanishes, a real value scaled by
                // norm and by the block's magnitudes replaces it, so the division stays finite.
                if (vr == 0.0 && vi == 0.0) {
                    vr = kEps * norm * (std::fabs(w) + std::fabs(q) + std::fabs(x) + std::fabs(y) + std::fabs(z));
                }
                const Complex c = complex_divide(x * r - z * ra + q * sa, x * s - z * sa - q * ra, vr, vi);
                h(i, nn - 1) = c.re;
                h(i, nn) = c.im;
                // The lower row of the block is recovered through x when |x| exceeds |z| + |q|;
                // otherwise it comes from dividing by z + iq.
                if (std::fabs(x) > std::fabs(z) + std::fabs(q)) {
                    h(i + 1, nn - 1) = (-ra - w * h(i, nn - 1) + q * h(i, nn)) / x;
                    h(i + 1, nn) = (-sa - w * h(i, nn) - q * h(i, nn - 1)) / x;
                } else {
                    const Complex c2 = complex_divide(-r - y * h(i, nn - 1), -s - y * h(i, nn), z, q);
                    h(i + 1, nn - 1) = c2.re;
                    h(i + 1, nn) = c2.im;
                }
            }
            // The larger of the two parts sets the scale, so both columns are divided by the same
            // t and their ratio is kept.
            const double t = std::max(std::fabs(h(i, nn - 1)), std::fabs(h(i, nn)));
            if ((kEps * t) * t > 1) {
                for (std::ptrdiff_t j = i; j <= nn; ++j) {
                    h(j, nn - 1) /= t;
                    h(j, nn) /= t;
                }
            }
        }
    }
};

}  // namespace

// Overwrites h with the eigenvectors of the Schur form, then overwrites v with those vectors
// transformed back. A norm of 0 returns with both matrices unchanged.
void schur_eigenvectors(SquareMatrix& h, SquareMatrix& v, const std::vector<double>& re, const std::vector<double>& im,
                        double norm) {
    if (norm == 0.0) return;
    const std::ptrdiff_t n = h.size();
    BackSubstitution solve{h, re, im, norm};
    // Columns are solved right to left, so each solve reads only columns that still hold the Schur
    // form.
    for (std::ptrdiff_t nn = n - 1; nn >= 0; --nn) {
        const double q = im[static_cast<std::size_t>(nn)];
        if (q == 0.0) {
            solve.real_vector(nn);
        } else if (q < 0.0) {
            solve.complex_vector(nn);
        }
    }
    // V = Q·(eigenvectors of the Schur form), column by column from the right.
    for (std::ptrdiff_t j = n - 1; j >= 0; --j) {
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            double z = 0.0;
            for (std::ptrdiff_t k = 0; k <= j; ++k) z += v(i, k) * h(k, j);
            v(i, j) = z;
        }
    }
}

}  // namespace solver
