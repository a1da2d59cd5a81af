// A discrete linear state-space model with many inputs and many outputs around a reference state.
#pragma once

#include <cstddef>
#include <vector>

namespace solver {

// With x the physical state, u the inputs and y the outputs of one sample:
//   x[k+1] − x_op = a·(x[k] − x_op) + b·u[k] + w   and   y[k] = y0 + c·(x[k] − x_op) + d·u[k].
// Matrices are row-major.
struct MimoLinearModel {
    std::vector<double> a;     // n·n
    std::vector<double> b;     // n·m
    std::vector<double> c;     // p·n
    std::vector<double> d;     // p·m
    std::vector<double> w;     // n: constant term of the state update
    std::vector<double> x_op;  // n: reference state
    std::vector<double> y0;    // p: output offset
    std::size_t n = 0;         // states
    std::size_t m = 0;         // inputs
    std::size_t p = 0;         // outputs
};

}  // namespace solver
