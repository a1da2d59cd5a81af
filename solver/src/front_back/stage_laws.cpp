// Diode law, scalar Newton solves and the 5 × 5 eliminations of the hand-coded stage.
#include "solver/front_back/stage_laws.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace solver::front_back {
namespace {

// Above this exponent, the exponential is replaced by its tangent.
constexpr double kKnee = 40.0;
// This is computed once during dynamic initialization, because std::exp is not constexpr here.
const double kExpKnee = std::exp(kKnee);  // process-wide constant

// E(x) and E'(x): the exponential, continued by its tangent above the knee.
std::pair<double, double> exp_continued(double x) noexcept {
    if (x <= kKnee) {
        const double e = std::exp(x);
        return {e, e};
    }
    // This is the tangent at the knee: at x = 40 it equals e^40 with slope e^40, and at x = 41 it
    // gives 2·e^40 instead of e^41.
    return {kExpKnee * (x - (kKnee - 1.0)), kExpKnee};
}

// Solves an upper-triangular system from the last row upward; entries below the diagonal are never
// read.
StageVector back_substitute(const StageMatrix& u, StageVector rhs) noexcept {
    StageVector x{};
    for (int r = 4; r >= 0; --r) {
        double s = rhs[r];
        for (int c = r + 1; c < 5; ++c) s -= u[r][c] * x[c];
        x[r] = s / u[r][r];
    }
    return x;
}

}  // namespace

DiodeState stage_diode(double v, bool fast) noexcept {
    // In fast mode, a diode far in reverse is reduced to minus the saturation current with zero
    // conductance.
    if (fast && v < kStageCutoff) return {-kStageIs, 0.0};
    const auto [e, de] = exp_continued(v / kStageNvt);
    // The Shockley law with thermal voltage kStageNvt; the conductance uses the continued
    // derivative.
    return {kStageIs * (e - 1.0), kStageIs * de / kStageNvt};
}

double rectifier_current(double v, double r, double start, double tol) noexcept {
    // A Newton solve of kStageNvt·ln(i/Is + 1) + r·i = v for i, where zero, negative or NaN v
    // gives 0. With no start value, v = 1 and r = 1000 begin at max(0.55e-3, 1e-6) = 0.55e-3.
    if (!(v > 0.0)) return 0.0;
    double i = start > 0.0 ? start : std::max((v - 0.45) / r, 0.001 * v / r);
    for (int k = 0; k < 8; ++k) {
        const double f = kStageNvt * std::log(i / kStageIs + 1.0) + r * i - v;
        const double fp = kStageNvt / (i + kStageIs) + r;
        const double step = f / fp;
        // The current is kept non-negative. The loop stops when a step falls below tol times i
        // (with i floored at 1e-9) or after eight steps.
        i = std::max(0.0, i - step);
        if (k < 7 && std::abs(step) < std::max(i, 1e-9) * tol) break;
    }
    return i;
}

// A Newton solve for the voltage w at which 56 kΩ in parallel with the diode carries the given
// current.
double detector_voltage(double current, double start, double tol) noexcept {
    double w = std::clamp(start, 0.0, 1.0);
    // std::clamp passes NaN through, so NaN is caught after the clamp and replaced by 0.5.
    if (std::isnan(w)) w = 0.5;
    for (int k = 0; k < 8; ++k) {
        const auto [e, de] = exp_continued(w / kStageNvt);
        const double f = w / 56000.0 + kStageIs * (e - 1.0) - current;
        const double fp = 1.0 / 56000.0 + kStageIs * de / kStageNvt;
        const double step = f / fp;
        w = std::max(0.0, w - step);
        // The tolerance here is absolute, in volts, with at most eight steps.
        if (std::abs(step) < tol) break;
    }
    return w;
}

// Gaussian elimination with partial pivoting on copies of j and rhs.
StageVector solve_pivoting(StageMatrix j, StageVector rhs) noexcept {
    for (int col = 0; col < 5; ++col) {
        int best = col;
        for (int r = col + 1; r < 5; ++r) {
            if (std::abs(j[r][col]) > std::abs(j[best][col])) best = r;
        }
        if (best != col) {
            std::swap(j[best], j[col]);
            std::swap(rhs[best], rhs[col]);
        }
        const double pivot = j[col][col];
        // A pivot below 1e-300 stops the elimination, and the remaining rows are left as they are.
        if (std::abs(pivot) < 1e-300) break;
        for (int r = col + 1; r < 5; ++r) {
            const double m = j[r][col] / pivot;
            if (m == 0.0) continue;
            for (int c = col; c < 5; ++c) j[r][c] -= m * j[col][c];
            rhs[r] -= m * rhs[col];
        }
    }
    return back_substitute(j, rhs);
}

StageVector solve_structured(const StageMatrix& j, const StageVector& rhs) noexcept {
    // The network couples v_drive to v_c1, v_c5 and v_shunt, v_shunt to v_c1 and v_out:
    // eliminating in node order fills in only among those, and every pivot of the
    // diagonally dominant system outweighs what it eliminates.
    StageMatrix u = j;
    StageVector b = rhs;
    for (int col = 0; col < 4; ++col) {
        const double pivot = u[col][col];
        for (int r = col + 1; r < 5; ++r) {
            const double entry = u[r][col];
            if (entry == 0.0) continue;
            // A tiny or NaN pivot, or an entry larger than its pivot, restarts from the untouched
            // j and rhs with pivoting.
            if (!(std::abs(pivot) >= 1e-300) || std::abs(pivot) < std::abs(entry)) return solve_pivoting(j, rhs);
            const double m = entry / pivot;
            for (int c = col + 1; c < 5; ++c) u[r][c] -= m * u[col][c];
            // This entry is set directly, because the update loop starts to the right of the pivot
            // column.
            u[r][col] = 0.0;
            b[r] -= m * b[col];
        }
    }
    if (!(std::abs(u[4][4]) >= 1e-300)) return solve_pivoting(j, rhs);
    return back_substitute(u, b);
}

}  // namespace solver::front_back
