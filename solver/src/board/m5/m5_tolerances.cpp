// The second tolerance table: plain bounds beside the store's 123 component names.
#include "solver/board/m5.hpp"

#include <string>

#include "solver/board/skryte.hpp"
#include "solver/board/switch_store.hpp"

namespace solver::board {
namespace {

// Row classes: A ±1 %, B ±5 %, C ±10 %, D −10/+100 %, E ±6.098 %, F ±2 %.
constexpr std::string_view kClasses =
    "BCBCBCBCCCDCECBCBCBCBCBCBEBCBCCCCCCCCEDDBBDBBDBBDCCDDBCCCDBAFAAAAB"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAABAAAAAAAAABBBBBBDD";
// Makes sure there is exactly one class letter per table row.
static_assert(kClasses.size() == kM5Rows);

// Any letter other than A to E falls to the default of 0.02, which is the same as F.
constexpr double upper_of(char c) {
    switch (c) {
        case 'A': return 0.01;
        case 'B': return 0.05;
        case 'C': return 0.1;
        case 'D': return 1.0;
        case 'E': return 0.06098;
        default: return 0.02;
    }
}
// Every class is symmetric except D. For example, 'E' gives −0.06098 and +0.06098, while 'D' gives
// −0.1 and +1.0.
constexpr double lower_of(char c) { return c == 'D' ? -0.1 : -upper_of(c); }

// Applies F to each row's class letter to build a column of bounds. For example, row 0 is 'B',
// which gives −0.05 and 0.05.
template <double (*F)(char)>
constexpr std::array<double, kM5Rows> column() {
    std::array<double, kM5Rows> out{};
    for (std::size_t i = 0; i < kM5Rows; ++i) out[i] = F(kClasses[i]);
    return out;
}

// Pairs the switch store's names with the bound columns.
std::vector<ToleranceRow> build_from_store() { return init_m5_tolerances(m5_tolerance_names()); }
constinit HiddenCompound<std::vector<ToleranceRow>> kTable{build_from_store};

}  // namespace

const std::array<double, kM5Rows> kM5Lower = column<lower_of>();
const std::array<double, kM5Rows> kM5Upper = column<upper_of>();

// The name count must equal kM5Rows, or board_data_violation is raised. Rows are paired by
// position, so the names must follow the order of kClasses.
std::vector<ToleranceRow> init_m5_tolerances(std::span<const std::string_view> names) {
    if (names.size() != kM5Rows) {
        board_data_violation("assertion `left == right` failed: second tolerance names\n  left: " +
                             std::to_string(names.size()) + "\n right: " + std::to_string(kM5Rows));
    }
    std::vector<ToleranceRow> rows;
    rows.reserve(kM5Rows);
    for (std::size_t i = 0; i < kM5Rows; ++i) rows.push_back(ToleranceRow{names[i], kM5Lower[i], kM5Upper[i]});
    return rows;
}

// Returns the table that kTable holds. build_switch_board stores this table in its record.
std::span<const ToleranceRow> m5_tolerance_table() { return kTable.get(); }

}  // namespace solver::board
