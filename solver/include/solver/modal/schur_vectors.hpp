// Eigenvectors from the real Schur form and its accumulated transformations.
#pragma once

#include <vector>

#include "solver/modal/square_matrix.hpp"

namespace solver {

// Solves the quasi-triangular h (overwritten) for its eigenvectors and maps them
// back through v, so that v holds the eigenvectors of the matrix that was
// reduced: a real eigenvalue's vector in its column, a complex pair's real and
// imaginary parts in the pair's two columns. Does nothing when norm is 0.
void schur_eigenvectors(SquareMatrix& h, SquareMatrix& v, const std::vector<double>& re, const std::vector<double>& im,
                        double norm);

}  // namespace solver
