// Ready-made parameter records of boards other than the equalizer board.
#pragma once

#include <array>

#include "solver/model_params.hpp"

namespace solver::board {

// Positions of the low-gain record's pots, in the order of their store list.
inline constexpr std::array<double, 5> kParams3kPositions{0.455, 0.98, 0.55, 0.46, 0.44397};

// The defaults with an open-loop gain of 3000 and up to five pots set.
ModelParams build_params_3k();

}  // namespace solver::board
