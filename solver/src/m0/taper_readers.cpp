// Piecewise-linear readers of the m0 taper tables.
#include <algorithm>
#include <cmath>
#include <limits>

#include "solver/m0/taper_tables.hpp"

namespace solver::m0 {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Segment {
    double value = 0.0;     // interpolated column
    std::size_t lower = 0;  // lower row of the segment
};

// Looks x up in column `key` and interpolates column `val`; the table is not empty.
template <class Key, class Val>
Segment interp(std::span<const Row> table, double x, Key key, Val val) noexcept {
    const std::size_t n = table.size();
    const bool rising = key(table[n - 1]) > key(table[0]);
    std::size_t last_segment = 0;  // end row of the last segment of non-zero width; 0 = none
    std::size_t k = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const double lo = key(table[i - 1]);
        const double hi = key(table[i]);
        if (hi == lo) continue;  // a zero-width segment holds no interpolant
        last_segment = i;
        if (rising ? x <= hi : x >= hi) {
            k = i;
            break;
        }
    }
    if (k == 0) k = last_segment;
    if (k == 0) return {val(table[0]), 0};
    const Row& a = table[k - 1];
    const Row& b = table[k];
    return {val(a) + (x - key(a)) * (val(b) - val(a)) / (key(b) - key(a)), k - 1};
}

double first(const Row& r) noexcept { return r.first; }
double second(const Row& r) noexcept { return r.second; }

}  // namespace

Interpolated interp_by_input(std::span<const Row> table, double x) noexcept {
    if (table.empty()) return {kNaN, kNaN};
    const Segment s = interp(table, x, second, first);
    return {s.value, table[s.lower].second};
}

Interpolated interp_by_first(std::span<const Row> table, double x) noexcept {
    if (table.empty()) return {kNaN, kNaN};
    const Segment s = interp(table, x, first, second);
    return {s.value, table[s.lower].second};
}

double m0_position_for_value(double x) noexcept {
    return std::clamp(interp_by_input(M0_TAPER, x).value, 0.02, 0.99);
}

double m0_value_for_position(double x) noexcept { return interp_by_first(M0_TAPER, x).value; }

Interpolated m0_curve(double x) noexcept {
    if (x >= 0.0) return {0.0, 0.0};
    return interp_by_input(M0_CURVE, x + 17.3);
}

double m0_row_curve(const std::array<double, 31>& k, double x) noexcept {
    if (x >= k[0] - 1e-6) return M0_LEVELS[0];
    std::size_t j = 30;
    for (std::size_t i = 1; i <= 30; ++i) {
        if (x >= k[i]) {
            j = i;
            break;
        }
    }
    // Below the last knot the last segment is extended; a zero-width one ends at its level.
    if (k[j - 1] == k[j]) return M0_LEVELS[j];
    return M0_LEVELS[j - 1] + (x - k[j - 1]) * (M0_LEVELS[j] - M0_LEVELS[j - 1]) / (k[j] - k[j - 1]);
}

SurfaceValue m0_surface(double a, double b) noexcept {
    if (std::isnan(a) || std::isnan(b)) return {kNaN, 0.0};
    if (b >= 0.0) return {0.0, b};
    std::size_t c = 23;
    for (std::size_t i = 1; i < 23; ++i) {
        if (a <= M0_SURFACE[i].position) {
            c = i;
            break;
        }
    }
    const SurfaceRow& lo = M0_SURFACE[c - 1];
    const SurfaceRow& hi = M0_SURFACE[c];
    const double f0 = m0_row_curve(lo.knots, lo.knots[0] + b);
    const double f1 = m0_row_curve(hi.knots, hi.knots[0] + b);
    const double t = std::clamp((a - lo.position) / (hi.position - lo.position), 0.0, 1.0);
    return {std::max(f0 + (f1 - f0) * t, -9.5), t};
}

}  // namespace solver::m0
