// Orthogonal reduction to Hessenberg form with the transformations accumulated.
#include "solver/modal/hessenberg.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace solver {

// Uses Householder reflections to make h upper Hessenberg in place, and returns v with the
// original matrix equal to v·h·vᵀ. Below the subdiagonal, column m−1 keeps its original entries,
// which are scale·u. The accumulation loop further down reads them back as the tails of the
// reflection vectors.
SquareMatrix reduce_to_hessenberg(SquareMatrix& h) {
    const std::ptrdiff_t n = h.size();
    SquareMatrix v = SquareMatrix::identity(n);
    // A matrix of size 0, 1 or 2 is already Hessenberg, so the result is the identity.
    if (n <= 2) return v;
    std::vector<double> ort(static_cast<std::size_t>(n), 0.0);
    auto o = [&ort](std::ptrdiff_t i) -> double& { return ort[static_cast<std::size_t>(i)]; };

    for (std::ptrdiff_t m = 1; m <= n - 2; ++m) {
        double scale = 0.0;
        for (std::ptrdiff_t i = m; i < n; ++i) scale += std::fabs(h(i, m - 1));
        // When the column is already zero below the diagonal, h(m, m−1) stays 0, and the
        // accumulation loop skips the same m.
        if (scale == 0.0) continue;

        // Householder vector of column m-1 below the subdiagonal.
        double hh = 0.0;
        for (std::ptrdiff_t i = n - 1; i >= m; --i) {
            o(i) = h(i, m - 1) / scale;
            hh += o(i) * o(i);
        }
        double g = std::sqrt(hh);
        // g takes the sign opposite to o(m), so that o(m) − g does not cancel.
        if (o(m) > 0) g = -g;
        // hh becomes uᵀu/2, because g² = |o|². This makes I − u·uᵀ/hh the reflection.
        hh -= o(m) * g;
        o(m) -= g;

        // H = (I - u·u'/h)·H·(I - u·u'/h)
        for (std::ptrdiff_t j = m; j < n; ++j) {
            double f = 0.0;
            for (std::ptrdiff_t i = n - 1; i >= m; --i) f += o(i) * h(i, j);
            f /= hh;
            for (std::ptrdiff_t i = m; i < n; ++i) h(i, j) -= f * o(i);
        }
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            double f = 0.0;
            for (std::ptrdiff_t j = n - 1; j >= m; --j) f += o(j) * h(i, j);
            f /= hh;
            for (std::ptrdiff_t j = m; j < n; ++j) h(i, j) -= f * o(j);
        }
        // Only ort[m] is scaled back here. The other components of the vector are recovered later
        // from column m−1 of h.
        o(m) *= scale;
        h(m, m - 1) = scale * g;
    }

    // Applies the reflections from the last to the first so that v accumulates their product.
    for (std::ptrdiff_t m = n - 2; m >= 1; --m) {
        if (h(m, m - 1) == 0.0) continue;
        for (std::ptrdiff_t i = m + 1; i < n; ++i) o(i) = h(i, m - 1);
        for (std::ptrdiff_t j = m; j < n; ++j) {
            double g = 0.0;
            for (std::ptrdiff_t i = m; i < n; ++i) g += o(i) * v(i, j);
            // Two divisions in this order avoid a possible underflow of ort[m]·H[m][m-1].
            g = (g / o(m)) / h(m, m - 1);
            for (std::ptrdiff_t i = m; i < n; ++i) v(i, j) += g * o(i);
        }
    }
    return v;
}

// Sums |h(i, j)| over the subdiagonal and every entry above it. The QR iteration uses this sum as
// a fallback scale when both neighbouring diagonal entries are zero.
double hessenberg_norm(const SquareMatrix& h) {
    const std::ptrdiff_t n = h.size();
    double norm = 0.0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(i - 1, 0); j < n; ++j) norm += std::fabs(h(i, j));
    }
    return norm;
}

}  // namespace solver
