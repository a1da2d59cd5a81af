// Full eigen-decomposition of a real non-symmetric matrix with a real eigenvector matrix.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace solver {

// Eigenvalue k belongs to column k of V. A real eigenvalue has im[k] == 0 and its
// vector in column k; a complex pair sits at k, k+1 with im[k] > 0, im[k+1] = -im[k],
// column k the real and column k+1 the imaginary part of the vector of
// re[k] + i·im[k], so that A·V = V·Λ with Λ block diagonal (λ, z; -z, λ).
// Eigenvalues follow the diagonal of the real Schur form; vectors are not normalised.
struct EigenDecomposition {
    std::vector<double> re;
    std::vector<double> im;
    std::vector<double> V;  // n·n, row-major
};

// Use:  1. balance by powers of two   2. reduce to Hessenberg form
//       3. shifted QR to real Schur form (at most 100·n sweeps in total)
//       4. back-substitute the eigenvectors and transform them back
//       5. undo the balancing          6. reject anything not finite.
// `a` is n·n row-major and is not changed. Absent when the iteration does not
// converge, when an input entry or a result is not finite.
std::optional<EigenDecomposition> eigen_decompose(std::span<const double> a, std::size_t n);

}  // namespace solver
