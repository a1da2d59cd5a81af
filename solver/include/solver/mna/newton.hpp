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

// newton_line_search from a point where the caller has already evaluated and solved the first
// Newton step, so that the search does not repeat that work. The caller, at x and on this system:
//   - cleared and evaluated through eval_mna_sparse (source scale lambda), took
//     phi0 = Σ f_i² in index order, negated f and solved with the installed plan successfully;
//   - left the step in ws.dx (natural order) and ws.jm, ws.f as that solve left them.
// Result, x, workspace arrays and counters are then exactly those of newton_line_search from x
// (the skipped evaluation and solve are still counted). The seed is ignored, and the search
// starts afresh, where its own first evaluation would differ from the caller's: when the limiting
// history would limit a device at x, and with device bypass on (a repeated evaluation may round
// differently); and where the search ends before its first step.
NrResult newton_line_search_seeded(const MnaSystem& sys, std::span<double> x, double lambda, std::uint64_t max_iter,
                                   double max_step, NewtonWorkspace& ws, double phi0);

// Damped Newton with step clamp 1 V in a fresh workspace; prints diagnostics when KUV_VERBOSE is set.
NrResult newton_entry(const MnaSystem& sys, std::span<double> x, double lambda, std::uint64_t max_iter);

// Retries, for diagnostics: a damped solve (clamp 1 V, max_iter iterations), then from the same start
// 800 iterations with clamp 0.08 V.
// newton_twice: x is the start and the result (the start is kept in ws.dx); NotConverged when both fail.
std::expected<void, NrError> newton_twice(const MnaSystem& sys, std::span<double> x, std::uint64_t max_iter,
                                          NewtonWorkspace& ws);
// newton_twice_text: from `start` into x (same length); errors as text, "NR nekonvergovala" when both fail.
std::expected<void, std::string> newton_twice_text(const MnaSystem& sys, std::span<const double> start,
                                                   std::uint64_t max_iter, NewtonWorkspace& ws, std::span<double> x);
// solve_from: newton_twice_text in a fresh workspace; the solution or the text.
std::expected<std::vector<double>, std::string> solve_from(const MnaSystem& sys, std::span<const double> start,
                                                           std::uint64_t max_iter);

}  // namespace solver
