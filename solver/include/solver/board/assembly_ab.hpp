// The front/back board's records: the ±12 V base, assembly A (the back), assembly B (the
// front) and the front's copy without the parts the hand-coded stage stands for.
#pragma once

#include <array>

#include "solver/model_params.hpp"

namespace solver::board {

// Pot positions of the assemblies, in the order of their store lists.
inline constexpr std::array<double, 5> kAssemblyAPositions{1.0, 0.0, 1.0, 1.0, 0.261};
inline constexpr std::array<double, 6> kAssemblyBPositions{1.0, 0.0, 0.5851, 0.148, 0.5095, 0.31};
inline constexpr std::array<bool, 3> kAssemblyBSwitches{true, false, false};

// The defaults with ±12 V supplies, the two-stage op-amps, the JFET and diode constants
// of this board and no pots, switches or DC-shorted capacitors.
ModelParams build_params_12v();
// The back: its inputs, the front's tap as its termination and five pots.
ModelParams build_assembly_a();
// The front: the feedback net as its termination, three switches and six pots.
ModelParams build_assembly_b();
// A copy whose left-out list also holds the stage's parts and whose terminations end with
// the stage's output net; applying it twice gives the same record as once.
ModelParams exclude_stage_parts(const ModelParams& params);

}  // namespace solver::board
