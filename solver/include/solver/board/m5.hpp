// The second component tolerance table: 123 rows of the switch board.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "solver/model_params.hpp"

namespace solver::board {

inline constexpr std::size_t kM5Rows = 123;

// Lowest and highest relative deviation of each row, in table order.
extern const std::array<double, kM5Rows> kM5Lower;
extern const std::array<double, kM5Rows> kM5Upper;

// Builds the rows from a name list; a list that is not exactly 123 names long
// stops the program (the board data is fixed).
std::vector<ToleranceRow> init_m5_tolerances(std::span<const std::string_view> names);

// The table built once, on first use, from the store's second tolerance name list.
std::span<const ToleranceRow> m5_tolerance_table();

}  // namespace solver::board
