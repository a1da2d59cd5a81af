// The default component tolerance table: 101 rows of name and relative deviation band.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "solver/model_params.hpp"

namespace solver::board {

inline constexpr std::size_t kM3Rows = 101;

// Lowest and highest relative deviation of each row, in table order.
extern const std::array<double, kM3Rows> kM3Lower;
extern const std::array<double, kM3Rows> kM3Upper;

// Builds the rows from a name list; a list that is not exactly 101 names long
// stops the program (the board data is fixed).
std::vector<ToleranceRow> init_m3_tolerances(std::span<const std::string_view> names);

// The table built once, on first use, from the store's tolerance name list.
std::span<const ToleranceRow> m3_tolerance_table();

}  // namespace solver::board
