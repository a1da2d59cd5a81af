// Wright omega by two Halley steps from a closed-form guess, and its table.
#include "solver/mna/wright_omega.hpp"

#include <algorithm>
#include <cmath>

#include "solver/mna/numeric.hpp"

namespace solver {

// Returns the ω that solves ln ω + ω = x, because that is the residual r used below. Each guess
// gets exactly two Halley corrections, with no test for convergence.
double wright_omega(double x) noexcept {
    if (x < -25.0) return std::exp(x);  // ω = e^(x − ω) and ω is negligible here
    double w;
    // For x above 3 the guess is x − ln x + ln x / x. For example, x = 10 gives a guess of about
    // 7.93.
    if (x > 3.0) {
        const double l = fast_ln(x);
        w = l / x + (x - l);
    } else {
        const double e = fast_ln(1.0 + std::exp(x));
        w = (1.0 - fast_ln(e + 1.0) / (2.0 + e)) * e;
    }
    for (int step = 0; step < 2; ++step) {
        // The clamp keeps fast_ln from getting a non-positive argument when a guess or a step
        // falls to zero or below.
        w = std::max(w, 1e-300);
        const double r = fast_ln(w) + w - x;
        const double p = 1.0 / w + 1.0;
        // This is a Halley step for r(w) = ln w + w − x, with r′ = p and r″ = −1/w². The
        // correction r/(2w²p) turns it from a Newton step into Halley's.
        w = w - r / (p + (1.0 / (w * w)) * r / (2.0 * p));
    }
    return std::max(w, 1e-300);
}

const OmegaTable& OmegaTableHandle::get() const noexcept {
    // The function-local static builds the table once, on the first call. Each row holds ω at x
    // and the slope ω/(1+ω) divided by kRowsPerUnit, which is the tangent per row step that the
    // Hermite interpolation needs.
    static const OmegaTable table = [] {
        OmegaTable t{};
        for (std::size_t i = 0; i < OmegaTable::kRows; ++i) {
            const double x = static_cast<double>(i) * 0.03125 + OmegaTable::kStart;
            const double w = wright_omega(x);
            t.rows[i] = {w, w / (1.0 + w) / OmegaTable::kRowsPerUnit};
        }
        return t;
    }();
    return table;
}

double omega_table_lookup(double x) noexcept {
    const double t = (x - OmegaTable::kStart) * OmegaTable::kRowsPerUnit;
    // t is the position measured in rows. NaN, and positions outside [0, kRows − 2), fall back to
    // direct evaluation, so the row j + 1 always exists.
    if (!(t >= 0.0 && t < static_cast<double>(OmegaTable::kRows - 2))) return wright_omega(x);
    const double jf = std::floor(t);
    const auto j = static_cast<std::size_t>(jf);
    const double h = t - jf;
    const double h2 = h * h;
    const double h3 = h2 * h;
    const auto& lo = OMEGA_TABLE[j];
    const auto& hi = OMEGA_TABLE[j + 1];
    // This is cubic Hermite interpolation on h in [0, 1). h = 0 gives lo[0] exactly, and h → 1
    // tends to hi[0].
    return (1.0 - 3.0 * h2 + 2.0 * h3) * lo[0] + (h - 2.0 * h2 + h3) * lo[1] + (3.0 * h2 - 2.0 * h3) * hi[0] +
           (h3 - h2) * hi[1];
}

}  // namespace solver
