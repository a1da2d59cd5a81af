// Text pieces of the Newton diagnostics on standard error.
#pragma once

#include <span>
#include <string>

namespace solver::diag {

// Exponent notation with `decimals` after the point and a bare exponent: 1.5e-7, 3.0e2.
std::string exp_text(double value, int decimals);
// Fixed-point notation rounded to `decimals`.
std::string fixed_text(double value, int decimals);
// " n{j}={value}" for every node number listed in NR_NODES (read now); empty when it is unset.
std::string node_values(std::span<const double> x);
// Writes the text to standard error as it is.
void emit(const std::string& text);

}  // namespace solver::diag
