// The scalar laws and solves of the hand-coded stage, exposed for tests and reuse.
#pragma once

#include <array>

namespace solver::front_back {

inline constexpr double kStageIs = 4.1e-9;                  // diode saturation current [A]
inline constexpr double kStageNvt = 1.93 * 0.02585;         // emission term [V]
inline constexpr double kStageCutoff = -25.0 * kStageNvt;   // fast-mode reverse cutoff [V]

// A diode's current and slope.
struct DiodeState {
    double i = 0.0;  // [A]
    double g = 0.0;  // [S]
};

// i = Is·(E(v/nVt) − 1) with E the exponential continued by its tangent above 40;
// with `fast`, a diode below the cutoff carries −Is with slope 0.
DiodeState stage_diode(double v, bool fast) noexcept;

// Current of the rectifier's diode in series with R driven by V: the root of
// nVt·ln(i/Is + 1) + R·i − V, at most 8 Newton steps from `start` (or from a guess when
// start ≤ 0); 0 for V ≤ 0. `tol` is relative to max(i, 1e-9).
double rectifier_current(double v, double r, double start, double tol) noexcept;

// Detector diode voltage w for a Norton drive I through 56 kΩ: the root of
// w/56000 + Is·(E(w/nVt) − 1) − I, at most 8 Newton steps from `start` clamped to [0, 1].
// Not for I ≤ 0 (the caller takes w = 56000·I there).
double detector_voltage(double current, double start, double tol) noexcept;

// Catmull-Rom point between p1 and p2 at r in [0, 1].
constexpr double catmull_rom(double p0, double p1, double p2, double p3, double r) noexcept {
    return 0.5 * (2.0 * p1 + (p2 - p0) * r + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * r * r +
                  (3.0 * p1 - p0 - 3.0 * p2 + p3) * r * r * r);
}

// The network's 5 × 5 system J·x = rhs. Partial pivoting: the first row with the largest
// magnitude wins, zero multipliers are skipped, a pivot below 1e-300 ends the elimination.
using StageMatrix = std::array<std::array<double, 5>, 5>;
using StageVector = std::array<double, 5>;
StageVector solve_pivoting(StageMatrix j, StageVector rhs) noexcept;
// The same system in its fixed sparse order without row exchanges; falls back to partial
// pivoting when a pivot is tiny or smaller than an entry it eliminates.
StageVector solve_structured(const StageMatrix& j, const StageVector& rhs) noexcept;

}  // namespace solver::front_back
