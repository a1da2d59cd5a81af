// The residual of a system at a point.
#include "solver/mna/residual_at.hpp"

namespace solver {

std::vector<double> residual_at(const MnaSystem& sys, std::span<const double> x) {
    std::vector<double> jm(sys.n * sys.n, 0.0);
    std::vector<double> f(sys.n, 0.0);
    eval_mna(sys, x, no_history, 1.0, jm, f);
    return f;
}

}  // namespace solver
