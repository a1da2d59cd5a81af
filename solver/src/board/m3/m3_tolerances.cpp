// The default tolerance table: plain bounds beside the store's 101 component names.
#include "solver/board/m3.hpp"

#include <string>

#include "solver/board/board_store.hpp"
#include "solver/board/skryte.hpp"

namespace solver::board {
namespace {

// Row classes: A ±2 %, B ±5 %, C ±10 %, D ±20 %, E ±30 %, F −10/+100 %, G −20/+80 %.
constexpr std::string_view kClasses =
    "AAAAAABABAAAAAAABBBEBBBBCCBBBDCAACAAAACCBBEBBBCBBDEDBBBEDEBBBBBEBBCDCCBBBCCCFFFGGFCFCCFFCFGGFFGGCBBCA";
// Makes sure there is exactly one class letter per table row.
static_assert(kClasses.size() == kM3Rows);

// Any letter other than A to F falls to the default, so it gets G's lower bound of −0.2.
constexpr double lower_of(char c) {
    switch (c) {
        case 'A': return -0.02;
        case 'B': return -0.05;
        case 'C': return -0.1;
        case 'D': return -0.2;
        case 'E': return -0.3;
        case 'F': return -0.1;
        default: return -0.2;
    }
}
// Any letter other than A to F gets G's upper bound of 0.8. F and G are the two classes with an
// asymmetric range.
constexpr double upper_of(char c) {
    switch (c) {
        case 'A': return 0.02;
        case 'B': return 0.05;
        case 'C': return 0.1;
        case 'D': return 0.2;
        case 'E': return 0.3;
        case 'F': return 1.0;
        default: return 0.8;
    }
}
// Applies F to each row's class letter to build a column of bounds. For example, row 0 is 'A',
// which gives −0.02 for the lower column and 0.02 for the upper one.
template <double (*F)(char)>
constexpr std::array<double, kM3Rows> column() {
    std::array<double, kM3Rows> out{};
    for (std::size_t i = 0; i < kM3Rows; ++i) out[i] = F(kClasses[i]);
    return out;
}

// Pairs the store's names with the bound columns.
std::vector<ToleranceRow> build_from_store() { return init_m3_tolerances(tolerance_names()); }
constinit HiddenCompound<std::vector<ToleranceRow>> kTable{build_from_store};

}  // namespace

const std::array<double, kM3Rows> kM3Lower = column<lower_of>();
const std::array<double, kM3Rows> kM3Upper = column<upper_of>();

// The name count must equal kM3Rows, or board_data_violation is raised. Names are paired with
// bounds by position only, so the names must be in the same order as kClasses.
std::vector<ToleranceRow> init_m3_tolerances(std::span<const std::string_view> names) {
    if (names.size() != kM3Rows) {
        board_data_violation("assertion `left == right` failed: tolerance names\n  left: " +
                             std::to_string(names.size()) + "\n right: " + std::to_string(kM3Rows));
    }
    std::vector<ToleranceRow> rows;
    rows.reserve(kM3Rows);
    for (std::size_t i = 0; i < kM3Rows; ++i) rows.push_back(ToleranceRow{names[i], kM3Lower[i], kM3Upper[i]});
    return rows;
}

// Returns the table that kTable holds, which is built from the store's names by build_from_store.
std::span<const ToleranceRow> m3_tolerance_table() { return kTable.get(); }

}  // namespace solver::board
