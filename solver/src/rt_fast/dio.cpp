// A diode with series resistance in closed form: i = (nVt/rs)·ω(u) − is.
#include "solver/element.hpp"
#include "solver/mna/numeric.hpp"
#include "solver/mna/wright_omega.hpp"

namespace solver {

Dio Dio::with_law(double is, double nvt, double rs) noexcept { return Dio{is, nvt, rs, fast_ln(is * rs / nvt)}; }

Dio Dio::with_series(double ohms) const noexcept { return with_law(is, nvt, rs + ohms); }

DioCurrent Dio::current(double v) const noexcept {
    // Far in reverse the branch carries −is; neither logarithm nor table is needed.
    if (v < -16.0 * nvt) return {-is, 0.0};
    const double u = (v + rs * is) / nvt + ln_term;
    const double w = omega_table_lookup(u);
    return {(nvt / rs) * w - is, w / ((1.0 + w) * rs)};
}

}  // namespace solver
