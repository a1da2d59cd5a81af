// The implicit per-sample step of the output transformer.
#include "trafo/trafo_state.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "trafo/langevin.hpp"

namespace trafo {

TrafoCoefficients make_trafo_coefficients(const TrafoModel& m, double dt, double r_source) noexcept {
    TrafoCoefficients c;
    c.inv_a = 1.0 / m.a;
    c.ms_over_a = m.ms / m.a;
    c.inv_k = 1.0 / m.k;
    c.le_over_n1 = m.le / m.n1;
    c.gap_over_n1 = m.lg / MU0 / m.n1;
    c.inv_rc = 1.0 / m.rc;
    const double g = dt / (2.0 * m.cs);
    const double q = g / m.rl;
    c.load_keep = (1.0 - q) / (1.0 + q);
    c.load_gain = g / (1.0 + q);
    c.tau = dt / (2.0 * m.llk);
    const double d = (m.rsec + c.load_gain) * c.tau + 1.0;
    c.inv_d = 1.0 / d;
    c.sec_keep = 1.0 - m.rsec * c.tau;
    c.sec_gain = c.tau / d;
    c.r_total = r_source + m.rp;
    c.admittance = 1.0 / m.rc + c.tau / d;
    c.emf_per_b = 2.0 * m.n1 * m.ae / dt;
    return c;
}

TrafoState make_trafo_state(const TrafoModel& model, double dt, double r_source) {
    TrafoState state;
    state.model = model;
    state.dt = dt;
    state.r_source = r_source;
    state.coef = make_trafo_coefficients(model, dt, r_source);
    return state;
}

namespace {

// The step's constants with the slope split into its parts: f' = -(slope_per_db dB/dH + slope_fixed).
struct Loop {
    StepConstants k;
    double slope_per_db = 0.0;  // (1 + Y R) 2 n1 ae / dt + R lg / (µ0 n1)
    double slope_fixed = 0.0;   // R le / n1
};

Loop make_loop(const TrafoCoefficients& c, const StepConstants& k) noexcept {
    Loop l;
    l.k = k;
    l.slope_per_db = (1.0 + k.admittance * k.r_total) * k.emf_per_b + k.r_total * c.gap_over_n1;
    l.slope_fixed = k.r_total * c.le_over_n1;
    return l;
}

// Residual and slope at a trial field: the body of the Newton iteration.
inline CorePoint core_point(const TrafoState& s, const Loop& l, double v_in, double h_trial) noexcept {
    const TrafoModel& m = s.model;
    const TrafoCoefficients& c = s.coef;
    // Anhysteretic magnetisation and its slope.
    const Langevin lv = langevin(h_trial * c.inv_a);
    const double m_an = m.ms * lv.value;
    const double dm_an = c.ms_over_a * lv.slope;
    // Irreversible part: moves toward M_an only while H keeps pushing it there.
    const double delta_h = h_trial - s.h;
    const double dir = delta_h > 0.0 ? 1.0 : -1.0;
    double m_irr = s.m_irr;
    double dm_irr = 0.0;
    if (delta_h != 0.0 && dir * (m_an - s.m_irr) > 0.0) {
        const double r = std::fabs(delta_h) * c.inv_k;
        const double inv = 1.0 / (1.0 + r);
        m_irr = (s.m_irr + r * m_an) * inv;
        // (dir / k (M_an - m_irr) + r (1 + r) dM_an/dH) / (1 + r)²
        dm_irr = (dir * c.inv_k * (m_an - s.m_irr) * inv + r * dm_an) * inv;
    }
    const double mag = (1.0 - m.c) * m_irr + m.c * m_an;
    const double b = MU0 * (h_trial + mag);
    const double db = MU0 * (1.0 + (1.0 - m.c) * dm_irr + m.c * dm_an);
    // Winding voltage (trapezoidal) and magnetising current through iron and gap.
    const double e = l.k.emf_per_b * (b - s.b) - s.emf;
    const double i_m = c.le_over_n1 * h_trial + c.gap_over_n1 * b;
    CorePoint p;
    p.f = v_in - e - l.k.r_total * (e * l.k.admittance + i_m + l.k.i_hist);
    p.slope = -(l.slope_per_db * db + l.slope_fixed);
    p.b = b;
    p.m_irr = m_irr;
    return p;
}

}  // namespace

CorePoint jiles_atherton_slope(const TrafoState& s, const StepConstants& k, double v_in, double h_trial) noexcept {
    return core_point(s, make_loop(s.coef, k), v_in, h_trial);
}

namespace {

// One step's Newton search on H, resumable one iteration at a time, so that two independent
// states can be stepped in turns: each iteration is a chain of divisions and an exponential,
// and a second state's chain interleaved with it keeps the processor busy while the first waits.
class StepSolve {
public:
    StepSolve(TrafoState& s, double v_in) noexcept : s_(s), v_in_(v_in) {
        const TrafoCoefficients& c = s.coef;
        // Load: stray capacitance parallel to the load; new v_out = u0 + G i_new.
        u0_ = c.load_keep * s.v_out + c.load_gain * s.i_sec;
        // Secondary branch: leakage in series with rsec; new i_sec = I_hist + (tau / D) e.
        StepConstants k;
        k.i_hist = ((s.emf - s.v_out - u0_) * c.tau + c.sec_keep * s.i_sec) * c.inv_d;
        k.admittance = c.admittance;
        k.r_total = c.r_total;
        k.emf_per_b = c.emf_per_b;
        loop_ = make_loop(c, k);
        iterations_before_ = s.iterations;
        h_try_ = s.h + s.dh;
        p_ = core_point(s, loop_, v_in, h_try_);
        h_new_ = h_try_;
    }

    // One Newton iteration, kept inside the bracket [lo, hi] of known residual signs; true when
    // the search has ended (converged, or out of iterations).
    bool iterate() noexcept {
        TrafoState& s = s_;
        ++i_;
        s.iterations = iterations_before_ + static_cast<std::uint64_t>(i_);
        if (!std::isnan(h_try_)) {
            if (p_.f > 0.0) lo_ = std::max(lo_, h_try_);
            else hi_ = std::min(hi_, h_try_);
        }
        h_new_ = h_try_ - p_.f / p_.slope;
        // A correction below the resolution of the trial point leaves it where it is: the trial
        // point is the root to the last bit. The bracket test would throw it away (it is the
        // bracket's own end) and restart from a bisection of a bracket several k wide, some
        // forty iterations to land on the same root; keep it instead, and the iteration stops
        // with a zero step. An exactly zero residual keeps the bracket rule.
        const bool settled = h_new_ == h_try_ && p_.f != 0.0;
        const bool inside = lo_ < h_new_ && h_new_ < hi_;
        if (!settled && (!inside || std::fabs(last_step_ * p_.slope) < std::fabs(2.0 * p_.f))) {
            if (std::isfinite(lo_) && std::isfinite(hi_)) h_new_ = 0.5 * (lo_ + hi_);
            else if (std::isfinite(lo_)) h_new_ = lo_ + 2.0 * std::max(std::fabs(lo_ - s.h), s.model.k);
            else h_new_ = hi_ - 2.0 * std::max(std::fabs(hi_ - s.h), s.model.k);
        }
        p_ = core_point(s, loop_, v_in_, h_new_);
        last_step_ = std::fabs(h_new_ - h_try_);
        if (last_step_ <= (std::fabs(h_new_) + s.model.a) * NEWTON_TOLERANCE) return true;
        if (i_ >= NEWTON_MAX_ITERATIONS) {
            ++s.failed_steps;
            return true;
        }
        h_try_ = h_new_;
        return false;
    }

    // Commits the step at the final H.
    TrafoOutput commit() noexcept {
        TrafoState& s = s_;
        const TrafoCoefficients& c = s.coef;
        const double e = c.emf_per_b * (p_.b - s.b) - s.emf;
        s.dh = h_new_ - s.h;
        s.h = h_new_;
        s.b = p_.b;
        s.m_irr = p_.m_irr;
        s.i_sec = loop_.k.i_hist + c.sec_gain * e;
        s.i_primary = e * c.inv_rc + (c.le_over_n1 * h_new_ + c.gap_over_n1 * p_.b) + s.i_sec;
        s.emf = e;
        s.v_out = u0_ + c.load_gain * s.i_sec;
        return {s.v_out, s.i_primary};
    }

private:
    static constexpr double kInf = std::numeric_limits<double>::infinity();
    TrafoState& s_;
    double v_in_;
    double u0_ = 0.0;
    Loop loop_;
    std::uint64_t iterations_before_ = 0;
    double lo_ = -kInf;
    double hi_ = kInf;
    double last_step_ = kInf;
    double h_try_ = 0.0;
    double h_new_ = 0.0;
    CorePoint p_;
    int i_ = 0;
};

}  // namespace

TrafoOutput trafo_step(TrafoState& s, double v_in) noexcept {
    StepSolve solve(s, v_in);
    while (!solve.iterate()) {
    }
    return solve.commit();
}

std::array<TrafoOutput, 2> trafo_step_pair(TrafoState& a, double v_a, TrafoState& b, double v_b) noexcept {
    StepSolve first(a, v_a);
    StepSolve second(b, v_b);
    bool first_done = false;
    bool second_done = false;
    while (!first_done && !second_done) {
        first_done = first.iterate();
        second_done = second.iterate();
    }
    while (!first_done) first_done = first.iterate();
    while (!second_done) second_done = second.iterate();
    return {first.commit(), second.commit()};
}

}  // namespace trafo
