// What one Newton solver keeps between calls: Jacobian, vectors, position lists, plan, counters, switches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "solver/mna/fixed_lu.hpp"

namespace solver {

struct NewtonWorkspace {
    std::vector<double> jm;                    // n·n Jacobian, row-major; the planned solve factors it in place
    std::vector<double> f;                     // residual, negated and then overwritten by the step
    std::vector<double> dx;                    // Newton step in natural order
    std::vector<std::uint64_t> nz_positions;   // Jacobian positions cleared before each evaluation
    std::vector<std::uint64_t> lu_positions;   // the installed plan's positions, sorted, unique
    std::vector<double> x_save;                // spare array, copied with the workspace
    std::vector<double> x_trial;               // trial point of the line search
    std::vector<double> limit_hist;            // limiting history, one value per element (NaN = none)
    std::optional<FixedLu> plan;               // absent = dense LU every iteration
    std::uint64_t iterations = 0;              // Newton iterations run
    std::uint64_t dense_fallbacks = 0;         // planned solves redone densely after a small pivot
    double tol = 1e-7;                         // convergence bound on the largest step component [V]
    std::uint64_t work = 0;                    // damped: 2 per iteration; line search: 1 per solve and evaluation
    std::uint64_t work_budget = std::numeric_limits<std::uint64_t>::max();
    double last_step = std::numeric_limits<double>::infinity();  // largest whole applied step, else +∞
    bool verbose = false;                      // per-iteration diagnostics on standard error
    bool use_limiting = false;                 // evaluate with limit_hist once positions are recorded

    explicit NewtonWorkspace(std::size_t n)
        : jm(n * n, 0.0), f(n, 0.0), dx(n, 0.0), x_save(n, 0.0), x_trial(n, 0.0) {}

    // Installs a plan made from the Jacobian values `jm_values`: its positions join the cleared ones.
    void set_list_lu(FixedLu new_plan, std::span<const double> jm_values);
};

}  // namespace solver
