// The eigen-decomposition driver: balance, reduce, iterate, back-substitute, check.
#include "solver/modal/eigen_decompose.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "solver/modal/balance.hpp"
#include "solver/modal/hessenberg.hpp"
#include "solver/modal/schur_qr.hpp"
#include "solver/modal/schur_vectors.hpp"

namespace solver {
namespace {

bool all_finite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double x) { return std::isfinite(x); });
}

}  // namespace

std::optional<EigenDecomposition> eigen_decompose(std::span<const double> a, std::size_t n) {
    const auto size = static_cast<std::ptrdiff_t>(n);
    SquareMatrix h(a, size);
    // A non-finite entry can never give a finite decomposition, and an infinite
    // row or column sum would never let the balancing settle.
    if (!all_finite(h.values())) return std::nullopt;

    const std::vector<double> scale = balance_matrix(h);
    SquareMatrix v = reduce_to_hessenberg(h);
    const double norm = hessenberg_norm(h);

    EigenDecomposition result;
    const SchurQrOutcome qr = schur_qr(h, v, result.re, result.im, norm, 100 * static_cast<std::uint64_t>(n));
    if (!qr.converged) return std::nullopt;
    schur_eigenvectors(h, v, result.re, result.im, norm);

    for (std::ptrdiff_t i = 0; i < size; ++i) {
        for (std::ptrdiff_t j = 0; j < size; ++j) v(i, j) *= scale[static_cast<std::size_t>(i)];
    }
    result.V = std::move(v).take_values();
    if (!all_finite(result.re) || !all_finite(result.im) || !all_finite(result.V)) return std::nullopt;
    return result;
}

}  // namespace solver
