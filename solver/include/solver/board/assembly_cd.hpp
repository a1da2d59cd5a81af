// Model assemblies C and D: the inductor board without supplies, its inductors'
// inner nodes driven as 25 Ω terminations; D also leaves a list of parts out.
#pragma once

#include <array>

#include "solver/model_params.hpp"

namespace solver::board {

// Positions of the seven pots of assembly C, in the order of their store list.
inline constexpr std::array<double, 7> kAssemblyCPositions{1.0, 0.5, 1.0, 0.5, 0.5, 0.1975, 0.5};

ModelParams build_assembly_c();
ModelParams build_assembly_d();

}  // namespace solver::board
