// Junction and op-amp drive limiting.
#include "solver/mna/limiting.hpp"

#include <cmath>
#include <numbers>

#include "solver/mna/numeric.hpp"

namespace solver {

double junction_limit(double v, double v_old, double nvt, double is) noexcept {
    // The jump test first: a converging iterate never needs the (logarithmic) critical voltage.
    if (!(std::fabs(v - v_old) > 2.0 * nvt)) return v;
    const double vcrit = nvt * fast_ln(nvt / (std::numbers::sqrt2 * is));
    if (v > vcrit) {
        if (v_old > 0.0) {
            const double a = 1.0 + (v - v_old) / nvt;
            return a > 0.0 ? v_old + nvt * fast_ln(a) : vcrit;
        }
        if (v_old <= 0.0) return nvt * fast_ln(v / nvt);
    }
    return v;
}

DriveLimit drive_limit(double u, double u_old) noexcept {
    double u_star = u;
    if (std::fabs(u) > 4.0 && u * u_old < 0.0 && std::fabs(u_old) > 4.0) {
        u_star = 0.0;  // a jump from one saturation to the other: restart in the middle
    } else {
        const double step = 0.5 * std::fabs(u_old) + 4.0;
        const double d = u - u_old;
        if (std::fabs(d) > step) u_star = u_old + std::copysign(step, d);
    }
    if (u_star != u) {
        const double t_star = sat_tanh(u_star);
        const double t = sat_tanh(u);
        if (std::fabs(t_star - t) > 1e-7 || 1.0 - t_star * t_star > 1e-7) return {u_star, true};
        return {u, false};
    }
    return {u, false};
}

}  // namespace solver
