// Balancing by powers of two: rows and columns scaled until their sums match.
#include "solver/modal/balance.hpp"

#include <cmath>

namespace solver {

// For each index i, row i is scaled by 1/f and column i by f. This is a similarity transform, so
// the eigenvalues do not change. f is a power of two, so the scaling adds no rounding unless a
// value overflows or underflows. Passes repeat until a whole pass changes nothing, and each entry
// of the returned vector is the product of that index's factors.
std::vector<double> balance_matrix(SquareMatrix& h) {
    const std::ptrdiff_t n = h.size();
    std::vector<double> scale(static_cast<std::size_t>(n), 1.0);
    bool changed = true;
    while (changed) {
        changed = false;
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            double c = 0.0;
            double r = 0.0;
            for (std::ptrdiff_t j = 0; j < n; ++j) {
                if (j == i) continue;
                c += std::fabs(h(j, i));
                r += std::fabs(h(i, j));
            }
            // An infinite sum would keep the quartering loop below running for ever.
            if (c == 0.0 || r == 0.0 || !std::isfinite(c) || !std::isfinite(r)) continue;
            double g = r / 2.0;
            double f = 1.0;
            const double s = c + r;
            // c tracks the column sum times f², so the two loops bring it within [r/2, 2r]. For
            // example, c = 1 and r = 16 end at f = 4. The new column and row sums are then both 4,
            // and (16 + 16)/4 = 8 < 0.95·17.
            while (c < g) {
                f *= 2.0;
                c *= 4.0;
            }
            g = r * 2.0;
            while (c > g) {
                f /= 2.0;
                c /= 4.0;
            }
            // A scale is applied only when it cuts the combined row and column sum by more than
            // 5%. This is what lets the outer loop end.
            if ((c + r) / f < 0.95 * s) {
                scale[static_cast<std::size_t>(i)] *= f;
                const double inverse = 1.0 / f;
                for (std::ptrdiff_t j = 0; j < n; ++j) h(i, j) *= inverse;
                for (std::ptrdiff_t j = 0; j < n; ++j) h(j, i) *= f;
                changed = true;
            }
        }
    }
    return scale;
}

}  // namespace solver
