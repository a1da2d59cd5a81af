// Householder reduction of a square matrix to upper Hessenberg form.
#pragma once

#include "solver/modal/square_matrix.hpp"

namespace solver {

// Reduces h in place to upper Hessenberg form Q^T·h·Q and returns the
// accumulated orthogonal Q (the identity for n ≤ 2, where h is left alone).
SquareMatrix reduce_to_hessenberg(SquareMatrix& h);

// Sum of the magnitudes of the Hessenberg part (row i from column i-1 on).
double hessenberg_norm(const SquareMatrix& h);

}  // namespace solver
