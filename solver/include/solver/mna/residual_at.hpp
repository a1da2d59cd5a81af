// The residual vector of a system at a point, for diagnostics.
#pragma once

#include <span>
#include <vector>

#include "solver/mna/mna_system.hpp"

namespace solver {

// f(x) at source scale 1 without limiting: the n currents that leave each node.
std::vector<double> residual_at(const MnaSystem& sys, std::span<const double> x);

}  // namespace solver
