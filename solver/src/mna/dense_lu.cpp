// Dense Gaussian elimination with partial pivoting.
#include "solver/mna/dense_lu.hpp"

#include <cmath>
#include <utility>

#include "solver/mna/contract.hpp"

namespace solver {

// Solves a·x = b in place for a row-major n×n matrix. Forward elimination swaps rows of a and b
// together, then back substitution leaves x in b and the upper triangle in a.
std::expected<void, NrError> dense_lu(std::span<double> a, std::span<double> b, std::size_t n) {
    if (a.size() < n * n || b.size() < n) contract_violation("dense_lu: arrays shorter than n");
    for (std::size_t k = 0; k < n; ++k) {
        // First maximum wins; a NaN entry never wins.
        std::size_t best = k;
        double best_mag = std::fabs(a[k * n + k]);
        if (std::isnan(best_mag)) best_mag = -1.0;
        for (std::size_t r = k + 1; r < n; ++r) {
            const double mag = std::fabs(a[r * n + k]);
            if (mag > best_mag) {
                best = r;
                best_mag = mag;
            }
        }
        // The negated test also catches NaN: a NaN diagonal with only NaN below it keeps best_mag
        // at −1.0, so column k is reported singular.
        if (!(best_mag >= 1e-18)) return std::unexpected(NrError::singular(k));
        if (best != k) {
            for (std::size_t c = 0; c < n; ++c) std::swap(a[k * n + c], a[best * n + c]);
            std::swap(b[k], b[best]);
        }
        const double* pivot_row = &a[k * n];
        for (std::size_t r = k + 1; r < n; ++r) {
            double* row = &a[r * n];
            const double m = row[k] / pivot_row[k];
            if (m == 0.0) continue;
            for (std::size_t c = k; c < n; ++c) row[c] -= pivot_row[c] * m;
            b[r] -= m * b[k];
        }
    }
    // k-- > 0 visits n−1 down to 0, and the loop runs zero times when n is 0.
    for (std::size_t k = n; k-- > 0;) {
        double s = b[k];
        for (std::size_t c = k + 1; c < n; ++c) s -= a[k * n + c] * b[c];
        b[k] = s / a[k * n + k];
    }
    return {};
}

}  // namespace solver
