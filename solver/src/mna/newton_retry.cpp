// Two-attempt Newton solves used by the diagnostic steppers.
#include "solver/mna/contract.hpp"
#include "solver/mna/newton.hpp"

#include <algorithm>

namespace solver {

// Two damped attempts at lambda 1: first with max_iter and step clamp 1.0, then with 800
// iterations and clamp 0.08; an error from either is returned at once.
std::expected<void, NrError> newton_twice(const MnaSystem& sys, std::span<double> x, std::uint64_t max_iter,
                                          NewtonWorkspace& ws) {
    if (x.size() != ws.dx.size()) contract_violation("newton_twice: x does not hold n values");
    std::copy(x.begin(), x.end(), ws.dx.begin());
    auto first = newton_damped(sys, x, 1.0, max_iter, 1.0, ws);
    if (!first) return std::unexpected(first.error());
    if (*first) return {};
    std::copy(ws.dx.begin(), ws.dx.end(), x.begin());
    auto second = newton_damped(sys, x, 1.0, 800, 0.08, ws);
    if (!second) return std::unexpected(second.error());
    if (*second) return {};
    // Both attempts ran to their limits without converging.
    return std::unexpected(NrError::not_converged());
}

// Same two attempts, each started from start, with errors as text.
std::expected<void, std::string> newton_twice_text(const MnaSystem& sys, std::span<const double> start,
                                                   std::uint64_t max_iter, NewtonWorkspace& ws, std::span<double> x) {
    if (x.size() != start.size()) contract_violation("newton_twice_text: start and x differ in length");
    std::copy(start.begin(), start.end(), x.begin());
    auto first = newton_damped(sys, x, 1.0, max_iter, 1.0, ws);
    if (!first) return std::unexpected(first.error().text());
    if (*first) return {};
    // The second attempt restarts from start, not from where the first stopped.
    std::copy(start.begin(), start.end(), x.begin());
    auto second = newton_damped(sys, x, 1.0, 800, 0.08, ws);
    if (!second) return std::unexpected(second.error().text());
    if (*second) return {};
    return std::unexpected(NrError::not_converged().text());
}

// A fresh workspace per call; returns the converged x.
std::expected<std::vector<double>, std::string> solve_from(const MnaSystem& sys, std::span<const double> start,
                                                           std::uint64_t max_iter) {
    NewtonWorkspace ws(sys.n);
    std::vector<double> x(start.begin(), start.end());
    if (auto r = newton_twice_text(sys, start, max_iter, ws, x); !r) return std::unexpected(r.error());
    return x;
}

}  // namespace solver
