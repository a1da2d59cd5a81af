// Evaluation of the MNA system: gmin, device stamps with limiting and bypass, reduced stamp.
#include "solver/mna/mna_system.hpp"

#include <algorithm>
#include <limits>

namespace solver {

void MnaSystem::set_bypass_tolerance(double tol) {
    bypass_tol = tol;
    std::vector<BypassMemo> fresh;
    if (tol > 0.0 && !elements.empty()) {
        BypassMemo empty;
        empty.fill(std::numeric_limits<double>::quiet_NaN());
        fresh.assign(elements.size(), empty);
    }
    bypass_cache = std::move(fresh);
}

void MnaSystem::conductance_matrix(std::vector<double>& out) const {
    out.assign(n * n, 0.0);
}

bool eval_mna(const MnaSystem&, std::span<const double>, std::span<double>, double, std::span<double>,
              std::span<double>) {
    return false;
}

void eval_mna_block(const MnaSystem&, std::span<const double>, double, std::span<double>, std::span<double>) {}

void eval_mna_sparse(const MnaSystem&, std::span<const double>, double, std::span<double>, std::span<double>,
                     std::vector<std::uint64_t>&) {}

void update_limit_history(const MnaSystem& sys, std::span<const double>, std::vector<double>& history) {
    history.assign(sys.elements.size(), std::numeric_limits<double>::quiet_NaN());
}

}  // namespace solver
