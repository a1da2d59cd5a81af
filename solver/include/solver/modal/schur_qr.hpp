// Francis double-shift QR iteration of an upper Hessenberg matrix to real Schur form.
#pragma once

#include <cstdint>
#include <vector>

#include "solver/modal/square_matrix.hpp"

namespace solver {

struct SchurQrOutcome {
    bool converged = false;
    std::uint64_t sweeps = 0;        // double-shift sweeps over the whole matrix
    std::uint64_t shifts_at_10 = 0;  // Wilkinson's ad hoc shift after 10 stalled sweeps of one eigenvalue
    std::uint64_t shifts_at_30 = 0;  // the second ad hoc shift after 30
};

// Iterates h (Hessenberg, norm from hessenberg_norm) to quasi-triangular form,
// accumulating the transformations into v and writing the eigenvalues to
// re/im (n each). Gives up when the sweep count over the whole matrix would
// exceed sweep_limit; the count is never reset between eigenvalues.
SchurQrOutcome schur_qr(SquareMatrix& h, SquareMatrix& v, std::vector<double>& re, std::vector<double>& im, double norm,
                        std::uint64_t sweep_limit);

}  // namespace solver
