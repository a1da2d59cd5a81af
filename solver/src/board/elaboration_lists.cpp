// Board data: elaboration's name lists. Until the board store serves them, empty.
#include "solver/board/elaboration_lists.hpp"

namespace solver::board {

std::span<const std::string_view> capped_gain_opamps() { return {}; }
std::span<const std::string_view> ideal_law_diodes() { return {}; }
std::span<const ToleranceRow> m3_tolerances() { return {}; }

}  // namespace solver::board
