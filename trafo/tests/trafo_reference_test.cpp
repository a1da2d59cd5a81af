// The transformer step against an independent long-double transcription of the same equations.
//
// The reference below is written from the model's equations, not from the
// library's code, and takes its constants straight from the parameter table
// (set B), so a wrong sign, constant or order in the step, the Langevin
// function or the built-in text shows up as a difference far above the
// Newton tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>

#include "trafo/trafo_state.hpp"

namespace trafo {
namespace {

using LD = long double;

// These are the model constants used by the step; the turns ratio and rs are not needed here.
struct RefModel {
    LD n1, ae, le, lg, rp, rsec, rl, llk, cs, rc, ms, a, k, c;
};

// Set B as tabulated.
constexpr RefModel SET_B{3.131711e+03L, 3.240000e-05L, 8.860000e-02L, 9.900000e-06L, 2.455348e+02L,
                         3.793627e+02L, 1.466667e+04L, 6.744129e-02L, 1.926818e-10L, 2.582303e+06L,
                         1.174443e+06L, 9.011723e-01L, 3.497333e+00L, 6.314058e-02L};
// Vacuum permeability in H/m.
constexpr LD REF_MU0 = 1.2566370614359173e-6L;

struct RefState {
    // dh is the previous step's change of H, which the next step adds to H for its first guess.
    LD dt = 0, r_source = 0, h = 0, b = 0, m_irr = 0, emf = 0, i_sec = 0, v_out = 0, i_primary = 0, dh = 0;
    std::uint64_t failed = 0;
};

// Returns coth(x) - 1/x and its slope. A short series is used below 0.001, the asymptote above 30,
// and tanh is taken as 1 from 20 upward.
void ref_langevin(LD x, LD& value, LD& slope) {
    const LD ax = std::fabs(x);
    if (ax < 0.001L) {
        value = x / 3 - x * x * x / 45;
        slope = 1.0L / 3 - x * x / 15;
        return;
    }
    if (ax > 30) {
        value = (x > 0 ? 1 : -1) - 1 / x;
        slope = 1 / (x * x);
        return;
    }
    LD t = 1;
    if (ax < 20) t = std::tanh(ax);
    if (x < 0) t = -t;
    value = 1 / t - 1 / x;
    slope = 1 - 1 / (t * t) + 1 / (x * x);
}

struct RefPoint {
    LD f, slope, b, m_irr;
};

struct RefConstants {
    LD y, i_hist, r;
};

// Gives the primary-loop residual and its derivative in H at a trial H. The irreversible part
// moves toward the anhysteretic value only when H moves toward it.
RefPoint ref_residual(const RefModel& m, const RefState& s, const RefConstants& k, LD v_in, LD h) {
    LD l = 0, lp = 0;
    ref_langevin(h / m.a, l, lp);
    const LD m_an = m.ms * l;
    const LD dm_an = m.ms * lp / m.a;
    const LD dh = h - s.h;
    const LD dir = dh > 0 ? 1 : -1;
    LD m_irr = s.m_irr, dm_irr = 0;
    if (dh != 0 && dir * (m_an - s.m_irr) > 0) {
        const LD r = std::fabs(dh) / m.k;
        m_irr = (s.m_irr + r * m_an) / (1 + r);
        dm_irr = (dir / m.k * (m_an - s.m_irr) + r * (1 + r) * dm_an) / ((1 + r) * (1 + r));
    }
    const LD mag = (1 - m.c) * m_irr + m.c * m_an;
    const LD b = REF_MU0 * (h + mag);
    const LD db = REF_MU0 * (1 + (1 - m.c) * dm_irr + m.c * dm_an);
    // The trapezoid rule gives e = w * (b - b_prev) - e_prev, so w is 2 N A / dt.
    const LD w = 2 * m.n1 * m.ae / s.dt;
    const LD e = w * (b - s.b) - s.emf;
    const LD i_m = (m.le * h + m.lg * b / REF_MU0) / m.n1;
    return {v_in - e - k.r * (e * k.y + i_m + k.i_hist),
            -(1 + k.y * k.r) * w * db - k.r * (m.lg / REF_MU0 * db + m.le) / m.n1, b, m_irr};
}

// Reduces the secondary, leakage and load to an admittance y and a history current, then solves
// for H with safeguarded Newton.
LD ref_step(const RefModel& m, RefState& s, LD v_in) {
    const LD g = s.dt / (2 * m.cs), q = g / m.rl, big_g = g / (1 + q);
    const LD u0 = ((1 - q) * s.v_out + g * s.i_sec) / (1 + q);
    const LD tau = s.dt / (2 * m.llk), d = (m.rsec + big_g) * tau + 1;
    const RefConstants k{1 / m.rc + tau / d, ((s.emf - s.v_out - u0) * tau + (1 - m.rsec * tau) * s.i_sec) / d,
                         s.r_source + m.rp};
    constexpr LD inf = std::numeric_limits<LD>::infinity();
    LD lo = -inf, hi = inf, last = inf, a = s.h + s.dh, h = a;
    RefPoint p = ref_residual(m, s, k, v_in, a);
    for (int i = 1;; ++i) {
        if (!std::isnan(a)) {
            // The slope is negative, so positive f puts the root above a.
            if (p.f > 0) lo = std::max(lo, a);
            else hi = std::min(hi, a);
        }
        h = a - p.f / p.slope;
        // Newton is dropped when it leaves the bracket or when its step is not less than half the
        // previous one.
        if (!(lo < h && h < hi) || std::fabs(last * p.slope) < std::fabs(2 * p.f)) {
            if (std::isfinite(lo) && std::isfinite(hi)) h = (lo + hi) / 2;
            else if (std::isfinite(lo)) h = lo + 2 * std::max(std::fabs(lo - s.h), m.k);
            else h = hi - 2 * std::max(std::fabs(hi - s.h), m.k);
        }
        p = ref_residual(m, s, k, v_in, h);
        last = std::fabs(h - a);
        // The tolerance is relative to H, with a as a floor near H = 0.
        if (last <= (std::fabs(h) + m.a) * 1e-11L) break;
        // After 80 iterations the step keeps the last H and counts a failure.
        if (i >= 80) {
            ++s.failed;
            break;
        }
        a = h;
    }
    const LD e = 2 * m.n1 * m.ae / s.dt * (p.b - s.b) - s.emf;
    s.dh = h - s.h;
    s.h = h;
    s.b = p.b;
    s.m_irr = p.m_irr;
    s.i_sec = k.i_hist + tau / d * e;
    s.i_primary = e / m.rc + (m.le * h + m.lg * p.b / REF_MU0) / m.n1 + s.i_sec;
    s.emf = e;
    s.v_out = u0 + big_g * s.i_sec;
    return s.v_out;
}

// Each sample must agree within 1e-6 of the run's peak, with no failed steps on either side.
TEST(TrafoStep, MatchesLongDoubleTranscription) {
    constexpr double rate = 96000.0;
    struct Case {
        double freq, peak;  // the peak saturates the core at 20 Hz, stays on the hysteresis loop otherwise
    };
    for (const Case c : {Case{20.0, 60.0}, Case{100.0, 10.0}, Case{1000.0, 2.0}}) {
        TrafoState s = make_trafo_state(TrafoModel::embedded(true), 1.0 / rate, 2000.0);
        RefState r;
        r.dt = 1.0L / static_cast<LD>(rate);
        r.r_source = 2000.0L;
        double worst_v = 0.0, worst_i = 0.0, peak_v = 0.0, peak_i = 0.0;
        for (int n = 0; n < 9600; ++n) {  // 0.1 s
            const double v = c.peak * std::sin(2.0 * std::numbers::pi * c.freq * n / rate);
            const TrafoOutput out = trafo_step(s, v);
            ref_step(SET_B, r, v);
            worst_v = std::max(worst_v, std::fabs(out.v_out - static_cast<double>(r.v_out)));
            worst_i = std::max(worst_i, std::fabs(out.i_primary - static_cast<double>(r.i_primary)));
            peak_v = std::max(peak_v, std::fabs(out.v_out));
            peak_i = std::max(peak_i, std::fabs(out.i_primary));
        }
        EXPECT_LT(worst_v, 1e-6 * peak_v) << c.freq;
        EXPECT_LT(worst_i, 1e-6 * peak_i) << c.freq;
        EXPECT_EQ(s.failed_steps, 0u) << c.freq;
        EXPECT_EQ(r.failed, 0u) << c.freq;
    }
}

}  // namespace
}  // namespace trafo
