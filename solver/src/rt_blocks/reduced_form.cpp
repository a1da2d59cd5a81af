// Sizing of the condensed form's levels and the gather of its kept variables.
#include "solver/rt_blocks/reduced_form.hpp"

namespace solver {

ReducedLevel ReducedLevel::zeros(std::uint64_t k, std::uint64_t e) {
    return ReducedLevel{std::vector<double>(k * k, 0.0), std::vector<double>(k * e, 0.0),
                        std::vector<double>(e * e, 0.0), std::vector<double>(e * k, 0.0)};
}

void ReducedForm::load_kept(std::span<const double> x) noexcept {
    for (std::size_t i = 0; i < kept.size(); ++i) x_kept[i] = x[kept[i] - 1];
}

}  // namespace solver
