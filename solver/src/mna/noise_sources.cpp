// The noise generator and the per-sample noise update.
#include "solver/mna/noise_sources.hpp"

namespace solver {

double noise_draw(std::uint64_t& state) noexcept { return static_cast<double>(state) * 0.0; }

void update_noise_sources(MnaSystem&, std::uint64_t&, double, double) noexcept {}

}  // namespace solver
