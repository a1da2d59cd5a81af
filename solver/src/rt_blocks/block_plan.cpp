// Planning a block's LU over its structural pattern.
#include "solver/rt_blocks/block_plan.hpp"

#include <cmath>
#include <vector>

namespace solver {

std::optional<FixedLu> plan_over_structure(std::span<const double> jm, std::span<const std::uint64_t> structure,
                                           std::uint64_t n) {
    double largest = 0.0;
    for (double v : jm) {
        if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
    }
    std::vector<double> marked(jm.begin(), jm.end());
    const double mark = largest > 0.0 ? largest * 1e-12 : 1e-12;
    bool added = false;
    for (std::uint64_t p : structure) {
        if (p < marked.size() && marked[p] == 0.0) {
            marked[p] = mark;
            added = true;
        }
    }
    if (!added) return FixedLu::create(jm, n);
    // A matrix that has no plan at its real values keeps having none.
    if (!FixedLu::create(jm, n)) return std::nullopt;
    return FixedLu::create(marked, n);
}

}  // namespace solver
