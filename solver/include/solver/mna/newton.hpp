// Newton–Raphson on the MNA equations: adaptive damping, backtracking line search, and the DC entry.
//
// Each iteration: evaluate f and J at x → negate f → solve J·dx = −f (fixed plan, or dense
// LU as the fallback) → clamp and apply the step → test the largest step component.
// Not converging is a normal result (false); only a singular dense solve is an error.
// A step or iterate that is not finite never counts as converged.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "solver/mna/mna_system.hpp"
#include "solver/mna/newton_workspace.hpp"
#include "solver/mna/nr_error.hpp"

namespace solver {

using NrResult = std::expected<bool, NrError>;  // converged, or a singular dense solve

// Damped Newton: steps clamped to ±max_step [V], damping falls while steps stop shrinking.
NrResult newton_damped(const MnaSystem& sys, std::span<double> x, double lambda, std::uint64_t max_iter,
                       double max_step, NewtonWorkspace& ws);

// Newton with backtracking on the squared residual norm; x must hold exactly n values.
NrResult newton_line_search(const MnaSystem& sys, std::span<double> x, double lambda, std::uint64_t max_iter,
                            double max_step, NewtonWorkspace& ws);

// Damped Newton with step clamp 1 V in a fresh workspace; prints diagnostics when KUV_VERBOSE is set.
NrResult newton_entry(const MnaSystem& sys, std::span<double> x, double lambda, std::uint64_t max_iter);

}  // namespace solver
