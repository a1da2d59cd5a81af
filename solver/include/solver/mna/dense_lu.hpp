// Dense Gaussian elimination with partial pivoting, for systems without a fixed plan.
#pragma once

#include <cstddef>
#include <expected>
#include <span>

#include "solver/mna/nr_error.hpp"

namespace solver {

// Solves a·x = b in place: `a` (n·n, row-major) is destroyed, `b` (n) becomes x.
// A column whose largest remaining magnitude is below 1e-18 ends the solve with
// NrError::singular(column); a and b are then partly eliminated.
std::expected<void, NrError> dense_lu(std::span<double> a, std::span<double> b, std::size_t n);

}  // namespace solver
