// The implicit per-sample step of the output transformer.
#include "trafo/trafo_state.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "trafo/langevin.hpp"

namespace trafo {

TrafoState make_trafo_state(const TrafoModel& model, double dt, double r_source) {
    TrafoState state;
    state.model = model;
    state.dt = dt;
    state.r_source = r_source;
    return state;
}

CorePoint jiles_atherton_slope(const TrafoState& s, const StepConstants& k, double v_in, double h_trial) noexcept {
    const TrafoModel& m = s.model;
    // Anhysteretic magnetisation and its slope.
    const Langevin l = langevin(h_trial / m.a);
    const double m_an = m.ms * l.value;
    const double dm_an = m.ms * l.slope / m.a;
    // Irreversible part: moves toward M_an only while H keeps pushing it there.
    const double delta_h = h_trial - s.h;
    const double dir = delta_h > 0.0 ? 1.0 : -1.0;
    double m_irr = s.m_irr;
    double dm_irr = 0.0;
    if (delta_h != 0.0 && dir * (m_an - s.m_irr) > 0.0) {
        const double r = std::fabs(delta_h) / m.k;
        m_irr = (s.m_irr + r * m_an) / (1.0 + r);
        dm_irr = (dir / m.k * (m_an - s.m_irr) + r * (1.0 + r) * dm_an) / ((1.0 + r) * (1.0 + r));
    }
    const double mag = (1.0 - m.c) * m_irr + m.c * m_an;
    const double b = MU0 * (h_trial + mag);
    const double db = MU0 * (1.0 + (1.0 - m.c) * dm_irr + m.c * dm_an);
    // Winding voltage (trapezoidal) and magnetising current through iron and gap.
    const double e = k.emf_per_b * (b - s.b) - s.emf;
    const double i_m = (m.le * h_trial + m.lg * b / MU0) / m.n1;
    CorePoint p;
    p.f = v_in - e - k.r_total * (e * k.admittance + i_m + k.i_hist);
    p.slope = -(1.0 + k.admittance * k.r_total) * k.emf_per_b * db - k.r_total * (m.lg / MU0 * db + m.le) / m.n1;
    p.b = b;
    p.m_irr = m_irr;
    return p;
}

TrafoOutput trafo_step(TrafoState& s, double v_in) noexcept {
    const TrafoModel& m = s.model;
    // Load: stray capacitance parallel to the load; new v_out = u0 + G i_new.
    const double g = s.dt / (2.0 * m.cs);
    const double q = g / m.rl;
    const double big_g = g / (1.0 + q);
    const double u0 = ((1.0 - q) * s.v_out + g * s.i_sec) / (1.0 + q);
    // Secondary branch: leakage in series with rsec; new i_sec = I_hist + (tau / D) e.
    const double tau = s.dt / (2.0 * m.llk);
    const double d = (m.rsec + big_g) * tau + 1.0;
    StepConstants k;
    k.i_hist = ((s.emf - s.v_out - u0) * tau + (1.0 - m.rsec * tau) * s.i_sec) / d;
    k.admittance = 1.0 / m.rc + tau / d;
    k.r_total = s.r_source + m.rp;
    k.emf_per_b = 2.0 * m.n1 * m.ae / s.dt;

    // Newton on H, kept inside the bracket [lo, hi] of known residual signs.
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::uint64_t iterations_before = s.iterations;
    double lo = -inf;
    double hi = inf;
    double last_step = inf;
    double h_try = s.h + s.dh;
    CorePoint p = jiles_atherton_slope(s, k, v_in, h_try);
    double h_new = h_try;
    for (int i = 1;; ++i) {
        s.iterations = iterations_before + static_cast<std::uint64_t>(i);
        if (!std::isnan(h_try)) {
            if (p.f > 0.0) lo = std::max(lo, h_try);
            else hi = std::min(hi, h_try);
        }
        h_new = h_try - p.f / p.slope;
        const bool inside = lo < h_new && h_new < hi;
        if (!inside || std::fabs(last_step * p.slope) < std::fabs(2.0 * p.f)) {
            if (std::isfinite(lo) && std::isfinite(hi)) h_new = 0.5 * (lo + hi);
            else if (std::isfinite(lo)) h_new = lo + 2.0 * std::max(std::fabs(lo - s.h), m.k);
            else h_new = hi - 2.0 * std::max(std::fabs(hi - s.h), m.k);
        }
        p = jiles_atherton_slope(s, k, v_in, h_new);
        last_step = std::fabs(h_new - h_try);
        if (last_step <= (std::fabs(h_new) + m.a) * NEWTON_TOLERANCE) break;
        if (i >= NEWTON_MAX_ITERATIONS) {
            ++s.failed_steps;
            break;
        }
        h_try = h_new;
    }

    // Commit the step at the final H.
    const double e = k.emf_per_b * (p.b - s.b) - s.emf;
    s.dh = h_new - s.h;
    s.h = h_new;
    s.b = p.b;
    s.m_irr = p.m_irr;
    s.i_sec = k.i_hist + (tau / d) * e;
    s.i_primary = e / m.rc + (m.le * h_new + m.lg * p.b / MU0) / m.n1 + s.i_sec;
    s.emf = e;
    s.v_out = u0 + big_g * s.i_sec;
    return {s.v_out, s.i_primary};
}

}  // namespace trafo
