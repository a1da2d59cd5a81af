// Dense matrix inverse by LU factorisation with partial pivoting.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace solver {

// Inverse of the n·n row-major matrix m (not changed). Pivot ties keep the upper
// row. Absent on an exactly zero pivot (a tiny one is used) or a non-finite result.
std::optional<std::vector<double>> invert_matrix(std::span<const double> m, std::size_t n);

}  // namespace solver
