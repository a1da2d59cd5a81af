// The fixed LU plan of a block, made over every position its devices can write.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "solver/mna/fixed_lu.hpp"

namespace solver {

// Plans `jm` (n·n) with the positions of `structure` that are exactly zero in it
// (devices that are off at the planning point) treated as present, so that the
// solve still sees those entries once the devices conduct. They enter the trial
// elimination with a magnitude far below every real entry, so the pivot order and
// floor stay those of the real values wherever the real values decide them.
std::optional<FixedLu> plan_over_structure(std::span<const double> jm, std::span<const std::uint64_t> structure,
                                           std::uint64_t n);

}  // namespace solver
