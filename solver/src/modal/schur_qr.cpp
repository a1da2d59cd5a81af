// Francis double-shift QR with Wilkinson's and a second ad hoc exceptional shift.
#include "solver/modal/schur_qr.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace solver {
namespace {

// This is the relative threshold below which a subdiagonal entry counts as zero.
constexpr double kEps = std::numeric_limits<double>::epsilon();  // 2^-52

// d and e alias re and im, so the eigenvalues are written straight into the caller's vectors.
struct QrWork {
    SquareMatrix& h;
    SquareMatrix& v;
    std::vector<double>& re;
    std::vector<double>& im;
    std::ptrdiff_t n;

    double& d(std::ptrdiff_t i) { return re[static_cast<std::size_t>(i)]; }
    double& e(std::ptrdiff_t i) { return im[static_cast<std::size_t>(i)]; }

    // The lowest row l ≤ nn of the unreduced block ending at nn.
    std::ptrdiff_t find_small_subdiagonal(std::ptrdiff_t nn, double norm) {
        // Scans upward from nn and stops at the first subdiagonal that is negligible next to its
        // two diagonal neighbours. It returns 0 if none is negligible. The caller treats a result
        // of nn as a 1×1 split and nn − 1 as a 2×2 split.
        std::ptrdiff_t l = nn;
        while (l > 0) {
            double s = std::fabs(h(l - 1, l - 1)) + std::fabs(h(l, l));
            if (s == 0.0) s = norm;
            if (std::fabs(h(l, l - 1)) < kEps * s) break;
            --l;
        }
        return l;
    }

    // The 2×2 block at nn-1, nn has split off: store its eigenvalues, and for a
    // real pair rotate it to upper triangular form.
    void take_two_roots(std::ptrdiff_t nn, double exshift) {
        // The block's eigenvalues are x + p ± √q, with q = p² + w. exshift is added back because
        // the diagonal was shifted earlier.
        const double w = h(nn, nn - 1) * h(nn - 1, nn);
        double p = (h(nn - 1, nn - 1) - h(nn, nn)) / 2.0;
        double q = p * p + w;
        double z = std::sqrt(std::fabs(q));
        h(nn, nn) += exshift;
        h(nn - 1, nn - 1) += exshift;
        double x = h(nn, nn);
        // A complex pair is stored with the positive imaginary part first, and its block is left
        // unrotated.
        if (q < 0) {
            d(nn - 1) = x + p;
            d(nn) = x + p;
            e(nn - 1) = z;
            e(nn) = -z;
            return;
        }
        // z takes p's sign to avoid cancellation, and the second root comes from the product as x
        // − w/z. For example, the block (3, 1; 1, 1) gives 3.414 and 0.586.
        z = p >= 0 ? p + z : p - z;
        d(nn - 1) = x + z;
        d(nn) = d(nn - 1);
        if (z != 0.0) d(nn) = x - w / z;
        e(nn - 1) = 0.0;
        e(nn) = 0.0;
        x = h(nn, nn - 1);
        // The normalised rotation is applied to rows from nn − 1, to columns up to nn, and to all
        // of v. This makes the real block upper triangular.
        const double s = std::fabs(x) + std::fabs(z);
        p = x / s;
        q = z / s;
        const double r = std::sqrt(p * p + q * q);
        p /= r;
        q /= r;
        auto rotate = [p, q](double& a, double& b) {
            const double t = a;
            a = q * t + p * b;
            b = q * b - p * t;
        };
        for (std::ptrdiff_t j = nn - 1; j < n; ++j) rotate(h(nn - 1, j), h(nn, j));
        for (std::ptrdiff_t i = 0; i <= nn; ++i) rotate(h(i, nn - 1), h(i, nn));
        for (std::ptrdiff_t i = 0; i < n; ++i) rotate(v(i, nn - 1), v(i, nn));
    }

    // One implicit double-shift sweep over rows l … nn, starting at m.
    void double_shift_sweep(std::ptrdiff_t l, std::ptrdiff_t m, std::ptrdiff_t nn, double p, double q, double r) {
        // Each step is a 3-element reflector that chases the bulge one row down. At the last k
        // only two rows are involved, since r is 0.
        double x = 0.0;
        for (std::ptrdiff_t k = m; k <= nn - 1; ++k) {
            const bool notlast = k != nn - 1;
            if (k != m) {
                p = h(k, k - 1);
                q = h(k + 1, k - 1);
                r = notlast ? h(k + 2, k - 1) : 0.0;
                x = std::fabs(p) + std::fabs(q) + std::fabs(r);
                // A column that is already zero needs no reflector.
                if (x == 0.0) continue;
                p /= x;
                q /= x;
                r /= x;
            }
            double s = std::sqrt(p * p + q * q + r * r);
            if (p < 0) s = -s;
            if (s == 0.0) continue;
            if (k != m) {
                // The reflector folds the bulge column into the subdiagonal entry −s·x. When the
                // sweep starts inside the block, the first step only flips the sign of h(m, m−1).
                h(k, k - 1) = -s * x;
            } else if (l != m) {
                h(k, k - 1) = -h(k, k - 1);
            }
            p += s;
            x = p / s;
            const double y = q / s;
            const double z = r / s;
            q /= p;
            r /= p;
            for (std::ptrdiff_t j = k; j < n; ++j) {
                double t = h(k, j) + q * h(k + 1, j);
                if (notlast) {
                    t += r * h(k + 2, j);
                    h(k + 2, j) -= t * z;
                }
                h(k, j) -= t * x;
                h(k + 1, j) -= t * y;
            }
            // Columns beyond k + 3 are zero in these rows, so they are skipped.
            for (std::ptrdiff_t i = 0; i <= std::min(nn, k + 3); ++i) {
                double t = x * h(i, k) + y * h(i, k + 1);
                if (notlast) {
                    t += z * h(i, k + 2);
                    h(i, k + 2) -= t * r;
                }
                h(i, k) -= t;
                h(i, k + 1) -= t * q;
            }
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                double t = x * v(i, k) + y * v(i, k + 1);
                if (notlast) {
                    t += z * v(i, k + 2);
                    v(i, k + 2) -= t * r;
                }
                v(i, k) -= t;
                v(i, k + 1) -= t * q;
            }
        }
    }
};

}  // namespace

// Deflates eigenvalues from the bottom of h. h ends in quasi-triangular form, and v accumulates
// every transform. exshift is the total shift taken off the diagonal. The function returns with
// converged still false once the total count of sweeps exceeds sweep_limit, and re and im are then
// only partly filled.
SchurQrOutcome schur_qr(SquareMatrix& h, SquareMatrix& v, std::vector<double>& re, std::vector<double>& im, double norm,
                        std::uint64_t sweep_limit) {
    const std::ptrdiff_t n = h.size();
    re.assign(static_cast<std::size_t>(n), 0.0);
    im.assign(static_cast<std::size_t>(n), 0.0);
    QrWork work{h, v, re, im, n};
    SchurQrOutcome outcome;

    double exshift = 0.0;
    int iter = 0;
    std::ptrdiff_t nn = n - 1;
    while (nn >= 0) {
        const std::ptrdiff_t l = work.find_small_subdiagonal(nn, norm);
        if (l == nn) {
            h(nn, nn) += exshift;
            work.d(nn) = h(nn, nn);
            work.e(nn) = 0.0;
            --nn;
            iter = 0;
            continue;
        }
        if (l == nn - 1) {
            work.take_two_roots(nn, exshift);
            nn -= 2;
            iter = 0;
            continue;
        }

        // Shift from the trailing 2×2 block; l ≤ nn-2 here, so nn ≥ 2.
        double x = h(nn, nn);
        double y = h(nn - 1, nn - 1);
        double w = h(nn, nn - 1) * h(nn - 1, nn);
        // After 10 sweeps without deflation, the diagonal is shifted by x, and the shift is
        // rebuilt from the size s of the last two subdiagonal entries.
        if (iter == 10) {
            exshift += x;
            for (std::ptrdiff_t i = 0; i <= nn; ++i) h(i, i) -= x;
            const double s = std::fabs(h(nn, nn - 1)) + std::fabs(h(nn - 1, nn - 2));
            x = y = 0.75 * s;
            w = -0.4375 * s * s;
            ++outcome.shifts_at_10;
        }
        // After 30 sweeps, a real eigenvalue of the trailing 2×2 block is taken off the diagonal.
        // This happens only when the square root is real.
        if (iter == 30) {
            double s = (y - x) / 2.0;
            s = s * s + w;
            if (s > 0) {
                s = std::sqrt(s);
                if (y < x) s = -s;
                s = (y - x) / 2.0 + s;
                s = x - w / s;
                for (std::ptrdiff_t i = 0; i <= nn; ++i) h(i, i) -= s;
                exshift += s;
                x = y = w = 0.964;
                ++outcome.shifts_at_30;
            }
        }
        // The limit counts sweeps over the whole run, not per eigenvalue, and the count is checked
        // before the sweep, so a limit of 0 stops at the first one needed.
        if (++outcome.sweeps > sweep_limit) return outcome;
        ++iter;

        // Look for two consecutive small subdiagonal elements.
        std::ptrdiff_t m = nn - 2;
        double p = 0.0;
        double q = 0.0;
        double r = 0.0;
        // For each start m, this computes the scaled first column (p, q, r) of the double-shift
        // polynomial. The search stops at l, or where h(m, m−1) is negligible, so the sweep can
        // start at m.
        while (m >= l) {
            const double z = h(m, m);
            r = x - z;
            double s = y - z;
            p = (r * s - w) / h(m + 1, m) + h(m, m + 1);
            q = h(m + 1, m + 1) - z - r - s;
            r = h(m + 2, m + 1);
            s = std::fabs(p) + std::fabs(q) + std::fabs(r);
            p /= s;
            q /= s;
            r /= s;
            if (m == l) break;
            if (std::fabs(h(m, m - 1)) * (std::fabs(q) + std::fabs(r)) <
                kEps * (std::fabs(p) * (std::fabs(h(m - 1, m - 1)) + std::fabs(z) + std::fabs(h(m + 1, m + 1))))) {
                break;
            }
            --m;
        }
        // Zeroes the entries below the subdiagonal that the sweep from m will fill and rely on.
        for (std::ptrdiff_t i = m + 2; i <= nn; ++i) {
            h(i, i - 2) = 0.0;
            if (i > m + 2) h(i, i - 3) = 0.0;
        }
        work.double_shift_sweep(l, m, nn, p, q, r);
    }
    // Convergence is reached only once every row has deflated. For n = 0 it is immediate.
    outcome.converged = true;
    return outcome;
}

}  // namespace solver
