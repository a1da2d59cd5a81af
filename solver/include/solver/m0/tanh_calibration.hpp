// Calibration of a tanh saturator driven by a sine: sampled over 2048 midpoints of one period.
#pragma once

namespace solver::m0 {

// |third harmonic / fundamental| of tanh(x·sin θ); 0 at x = 0 (its limit).
double tanh_h3_ratio(double x) noexcept;

// Fundamental amplitude of tanh(x·sin θ) divided by x; 1 at x = 0 (its limit).
double tanh_fundamental_gain(double x) noexcept;

}  // namespace solver::m0
