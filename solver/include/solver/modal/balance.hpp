// Balancing of a square matrix by a diagonal similarity of powers of two.
#pragma once

#include <vector>

#include "solver/modal/square_matrix.hpp"

namespace solver {

// Scales row i by 1/D[i] and column i by D[i] (D[i] a power of two) until the
// off-diagonal row and column sums of every index are within a factor of about
// two, so that the QR iteration sees entries of comparable size. Returns D.
// A matrix with entries that are not finite, or whose sums overflow, leaves the
// affected indices unscaled (the caller rejects non-finite input beforehand).
std::vector<double> balance_matrix(SquareMatrix& h);

}  // namespace solver
