// The mode records of a modal model: kept real modes, kept complex pairs, every mode.
#pragma once

#include <cstdint>

namespace solver {

// A first-order mode: s ← lambda·s + b·u, contributing c·s to the output.
struct RealMode {
    std::uint64_t index = 0;  // eigenvalue position, i.e. column of V
    double lambda = 0.0;
    double b = 0.0;  // row `index` of V_inv·B
    double c = 0.0;  // column `index` of C·V
};

// A complex-conjugate pair on columns index and index+1 of V. The eigenvalue
// listed first (positive imaginary part) is kept; the state turns by its conjugate.
struct ComplexMode {
    std::uint64_t index = 0;
    double lambda_re = 0.0;
    double lambda_im = 0.0;
    double b_re = 0.0;
    double b_im = 0.0;
    double c_re = 0.0;
    double c_im = 0.0;
};

// Running state of a pair: coordinates of the real and imaginary eigenvector columns.
struct ComplexState {
    double re = 0.0;
    double im = 0.0;
};

// One eigenvalue position, kept or pruned; a pair is listed by its first position.
struct ModeEntry {
    std::uint64_t index = 0;
    double re = 0.0;
    double im = 0.0;  // 0 for a real mode
};

}  // namespace solver
