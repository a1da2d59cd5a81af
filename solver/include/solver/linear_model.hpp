// The discrete-time state-space form of one sample of an all-linear block engine.
#pragma once

#include <cstdint>
#include <vector>

namespace solver {

// With s[k] the state at the start of sample k and u[k] the engine's first input
// during it:  s[k+1] = A·s[k] + B·u[k] + x0  and  y[k] = C·s[k] + D·u[k] + y0.
// The state is the history current of every capacitor companion of the engine.
struct LinearModel {
    std::vector<double> A;   // n·n, row-major
    std::vector<double> B;   // n
    std::vector<double> C;   // n
    std::vector<double> x0;  // zero-input response of the state over one sample
    std::uint64_t n = 0;     // state count
    double D = 0.0;          // direct term from input to output
    double y0 = 0.0;         // zero-input output
};

}  // namespace solver
