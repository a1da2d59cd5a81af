// Dense inverse through an LU factorisation with row pivoting.
#include "solver/modal/invert_matrix.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "solver/modal/square_matrix.hpp"

namespace solver {

// Factors in place: L's unit-diagonal multipliers go below the diagonal and U sits on and above
// it. perm[i] is the original row now at position i. Each column of the inverse then comes from a
// forward and a back substitution.
std::optional<std::vector<double>> invert_matrix(std::span<const double> m, std::size_t n) {
    SquareMatrix lu(m, static_cast<std::ptrdiff_t>(n));
    std::vector<std::size_t> perm(n);
    std::iota(perm.begin(), perm.end(), std::size_t{0});

    for (std::size_t i = 0; i < n; ++i) {
        // A later row replaces the candidate only when strictly larger: ties keep the upper row.
        std::size_t p = i;
        for (std::size_t k = i + 1; k < n; ++k) {
            if (std::fabs(lu(k, i)) > std::fabs(lu(p, i))) p = k;
        }
        // Only an exactly zero pivot is rejected. A tiny pivot goes through, and any non-finite
        // result it causes is caught by the final check.
        if (lu(p, i) == 0.0) return std::nullopt;
        if (p != i) {
            // Whole rows are swapped, including the multipliers already stored, so L stays
            // consistent with the permutation.
            for (std::size_t c = 0; c < n; ++c) std::swap(lu(i, c), lu(p, c));
            std::swap(perm[i], perm[p]);
        }
        for (std::size_t k = i + 1; k < n; ++k) {
            const double factor = lu(k, i) / lu(i, i);
            lu(k, i) = factor;
            if (factor == 0.0) continue;
            for (std::size_t l = i + 1; l < n; ++l) lu(k, l) -= factor * lu(i, l);
        }
    }

    std::vector<double> inverse(n * n);
    std::vector<double> b(n);
    for (std::size_t c = 0; c < n; ++c) {
        // b is the permuted unit vector: it has 1 at the position j whose original row was c.
        for (std::size_t j = 0; j < n; ++j) b[j] = perm[j] == c ? 1.0 : 0.0;
        for (std::size_t k = 0; k < n; ++k) {  // unit lower triangle
            double sum = 0.0;
            for (std::size_t l = 0; l < k; ++l) sum += lu(k, l) * b[l];
            b[k] -= sum;
        }
        for (std::size_t k = n; k-- > 0;) {  // upper triangle
            double sum = 0.0;
            for (std::size_t l = k + 1; l < n; ++l) sum += lu(k, l) * b[l];
            b[k] = (b[k] - sum) / lu(k, k);
        }
        // The solution is column c of the inverse, which is stored row-major.
        for (std::size_t r = 0; r < n; ++r) inverse[r * n + c] = b[r];
    }
    if (!std::all_of(inverse.begin(), inverse.end(), [](double x) { return std::isfinite(x); })) return std::nullopt;
    return inverse;
}

}  // namespace solver
