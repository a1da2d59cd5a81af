// The clipping stage in closed form: one bracketed scalar Newton solve per update.
#include <algorithm>
#include <cmath>
#include <limits>

#include "solver/rt_fast/fast_stage.hpp"

namespace solver::rt_fast {
namespace {

struct InputSection {
    double c;  // reference voltage of the amplifier's inverting input [V]
    double u;  // unfiltered output relative to c [V]
};

// The input amplifier takes its input current through one diode branch per polarity.
// An input of exactly 0 takes the positive branch, a NaN input the negative one.
InputSection input_section(const FastStageParams& p, double x) noexcept {
    if (x >= 0.0) {
        const double c = p.v_off_in;
        const double i = p.d_pos.current(x - c).i;
        return {c, (c / p.r_ground - i) * p.r_feedback};
    }
    const double i = p.d_neg.current(-x).i;
    const double c = p.v_off_in - i * p.r_neg_sum;
    return {c, p.r_feedback * c / p.r_ground};
}

// min and max that pass over NaN arguments.
double min_of(double a, double b, double c) noexcept { return std::fmin(std::fmin(a, b), c); }
double max_of(double a, double b, double c) noexcept { return std::fmax(std::fmax(a, b), c); }

double larger(double a, double b) noexcept { return std::isnan(b) ? a : std::max(a, b); }

}  // namespace

std::expected<FastStage, std::string> FastStage::create(const Circuit& circuit, const ModelParams& params,
                                                        const FastBoard& board, double dt, double x0) {
    auto p = FastStageParams::from_circuit(circuit, params, board);
    if (!p) return std::unexpected(p.error());
    FastStage s;
    s.params = *p;
    s.dt = dt;
    s.x0 = x0;
    s.settle();
    return s;
}

DioCurrent FastStage::clip_current(double b) const noexcept {
    const DioCurrent rev = params.d_clip_rev.current(v_rect - b);
    const DioCurrent fwd = params.d_clip_fwd.current(b - v_rect);
    return {rev.i - fwd.i - params.g_clip * b, -(rev.g + fwd.g + params.g_clip)};
}

void FastStage::output_chain() noexcept {
    const FastStageParams& p = params;
    v_shift = p.v_off_shift + v_clip;
    const double w = p.v_off_sum - p.r_sum_feedback * ((v_shift - p.v_off_sum) / p.r_sum_in +
                                                       (p.v_bias - p.v_off_sum) / p.r_sum_bias);
    v_sum = std::clamp(w, -p.v_swing, p.v_swing);  // v_swing ≥ 0 by construction
    v_half = -p.r_half * p.d_half.current(-v_sum).i;
}

void FastStage::step(double x) noexcept {
    const FastStageParams& p = params;
    const double b0 = v_clip, out0 = out, w0 = v_sum, i0 = i_clip;

    // Input section and its low-pass (trapezoidal).
    const InputSection in = input_section(p, x);
    const double k = dt / (2.0 * p.tau_in);
    y_in = (k * (u_prev + in.u) + (1.0 - k) * y_in) / (1.0 + k);
    u_prev = in.u;
    const double f = y_in + in.c;
    v_rect = f;

    // Clipper node by the trapezoidal rule: a bracketed Newton solve.
    const double cg = p.c_clip / dt;
    double lo = min_of(b0, f, 0.0) - 2.0;
    double hi = max_of(b0, f, 0.0) + 2.0;
    double b = b0;
    double r = b;
    for (int it = 0; it < 40; ++it) {
        const DioCurrent ic = clip_current(b);
        const double g = cg * (b - b0) - 0.5 * (ic.i + i0);
        const double dg = cg - 0.5 * ic.g;
        if (g > 0.0) {
            hi = b;
        } else {
            lo = b;
        }
        r = b - g / dg;
        if (!(r > lo && r < hi)) r = 0.5 * (lo + hi);
        if (std::fabs(r - b) < 1e-9) break;
        b = r;
    }
    v_clip = r;
    i_clip = clip_current(r).i;
    output_chain();

    // Coupling network (trapezoidal), loaded by 1e-9 S.
    const double e0 = 1.0 / p.tau_couple;
    const double e1 = 1e-9 / p.c_couple;
    const double ff = dt / 2.0 * (e0 + e1);
    y_couple = ((1.0 - ff) * y_couple - (v_half_prev + v_half) * e1 * dt / 2.0) / (1.0 + ff);
    v_half_prev = v_half;
    out = y_couple + v_half;

    delta = larger(larger(larger(0.0, std::fabs(v_clip - b0)), std::fabs(out - out0)), std::fabs(v_sum - w0));
}

void FastStage::settle() noexcept {
    const FastStageParams& p = params;
    const InputSection in = input_section(p, x0);
    y_in = u_prev = in.u;
    const double f = in.u + in.c;
    v_rect = f;

    double lo = std::fmin(f, 0.0) - 2.0;
    double hi = std::fmax(f, 0.0) + 2.0;
    double b = 0.0;
    double r = b;
    for (int it = 0; it < 80; ++it) {
        const DioCurrent ic = clip_current(b);
        if (ic.i > 0.0) {
            lo = b;
        } else {
            hi = b;
        }
        r = b - ic.i / ic.g;
        if (!(r > lo && r < hi)) r = 0.5 * (lo + hi);
        if (std::fabs(r - b) < 1e-12) break;
        b = r;
    }
    v_clip = r;
    i_clip = clip_current(r).i;
    output_chain();

    const double e0 = 1.0 / p.tau_couple;
    const double e1 = 1e-9 / p.c_couple;
    y_couple = -e1 * v_half / (e0 + 2.0 * e1);
    v_half_prev = v_half;
    out = y_couple + v_half;
    delta = 0.0;
}

}  // namespace solver::rt_fast
