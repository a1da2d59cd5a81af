// The taper tables of board module m0 and their piecewise-linear readers.
#pragma once

#include <array>
#include <span>
#include <utility>

namespace solver::m0 {

using Row = std::pair<double, double>;

// (position, value): positions rising, values falling.
extern const std::array<Row, 24> M0_TAPER;
// (output, input): the level curve, inputs falling.
extern const std::array<Row, 31> M0_CURVE;
// The 31 output levels of the surface, -0.8 … -9.5.
extern const std::array<double, 31> M0_LEVELS;

struct SurfaceRow {
    double position = 0.0;
    std::array<double, 31> knots{};  // inputs, falling, at which the output takes M0_LEVELS
};
// One row per M0_TAPER position, in the same order.
extern const std::array<SurfaceRow, 24> M0_SURFACE;

struct Interpolated {
    double value = 0.0;  // interpolated column
    double lower = 0.0;  // the second column at the segment's lower row
};

// Looks x up in the second column (rising or falling) and interpolates the first,
// extending the end segments. Segments of zero width are skipped; a table whose
// looked-up column is constant, or that has one row, gives its first row; an empty
// table gives NaN.
Interpolated interp_by_input(std::span<const Row> table, double x) noexcept;
// The same with the columns exchanged.
Interpolated interp_by_first(std::span<const Row> table, double x) noexcept;

// Taper position of a value, clamped to [0.02, 0.99].
double m0_position_for_value(double x) noexcept;
// Taper value at a position (end segments extended).
double m0_value_for_position(double x) noexcept;
// The level curve at input x (relative to its flat start): (0, 0) for x ≥ 0.
Interpolated m0_curve(double x) noexcept;
// Level of one surface row at input x: -0.8 above the first knot, the last segment extended below.
double m0_row_curve(const std::array<double, 31>& knots, double x) noexcept;

struct SurfaceValue {
    double level = 0.0;  // output, at least -9.5
    double t = 0.0;      // blend between the two rows, in [0, 1]
};
// Output level at taper position a and input b; (0, b) for b ≥ 0. A NaN position
// or input gives a NaN level with t = 0.
SurfaceValue m0_surface(double a, double b) noexcept;

}  // namespace solver::m0
