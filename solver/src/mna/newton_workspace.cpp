// Installing a fixed LU plan in a Newton workspace.
#include "solver/mna/newton_workspace.hpp"

#include <algorithm>

namespace solver {
namespace {

void sort_unique(std::vector<std::uint64_t>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

// lu_positions gets the nonzeros of jm_values (NaN included) joined with the plan's pattern;
// nz_positions gets that joined with its old contents, so later clearing also reaches every
// position the plan covers.
void NewtonWorkspace::set_list_lu(FixedLu new_plan, std::span<const double> jm_values) {
    std::vector<std::uint64_t> positions;
    for (std::size_t i = 0; i < jm_values.size(); ++i) {
        if (jm_values[i] != 0.0) positions.push_back(i);  // NaN counts as nonzero
    }
    const auto pattern = new_plan.pattern_positions();
    positions.insert(positions.end(), pattern.begin(), pattern.end());
    sort_unique(positions);
    lu_positions = positions;
    positions.insert(positions.end(), nz_positions.begin(), nz_positions.end());
    sort_unique(positions);
    nz_positions = std::move(positions);
    plan = std::move(new_plan);
}

}  // namespace solver
