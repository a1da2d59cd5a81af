// Board data: name lists and the tolerance table that elaboration reads.
#pragma once

#include <span>
#include <string_view>

#include "solver/model_params.hpp"

namespace solver::board {

// Single-stage op-amp references whose gain is min(opamp_gain, 300).
std::span<const std::string_view> capped_gain_opamps();
// Diode references given saturation current 1e-14 A and emission coefficient 1.0.
std::span<const std::string_view> ideal_law_diodes();
// The default tolerance table, used when a record has none of its own.
std::span<const ToleranceRow> m3_tolerances();

}  // namespace solver::board
