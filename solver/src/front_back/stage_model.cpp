// The hand-coded stage: parameters, per-sample oversampling and one sub-step.
#include "solver/front_back/stage_model.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "solver/board/front_back_store.hpp"
#include "solver/front_back/stage_laws.hpp"
#include "solver/hash_uniform.hpp"
#include "solver/number_text.hpp"

namespace solver::front_back {
namespace {

constexpr double kClip = 13.0;           // second op-amp's output limit [V]
constexpr double kRectGain = 1.4680851063829787;  // (47 k + 22 k) / 47 k
// The second op-amp's output resistance into the network while it is unclipped.
constexpr double kDriveOhms = 220.0;
// The output resistance used once the second op-amp sits at kClip.
constexpr double kClipOhms = 320.0;

// A pot position as elaboration uses it: kept inside the track, NaN as absent.
std::optional<double> pot_position(const ModelParams& p, std::string_view name) {
    const auto it = p.pot_positions.find(std::string(name));
    if (it == p.pot_positions.end() || std::isnan(it->second)) return std::nullopt;
    // Positions are kept just inside 0 and 1, so the resistances derived from them never reach the
    // track ends.
    return std::clamp(it->second, 1e-6, 0.999999);
}

// Slew limiter of an op-amp output. A NaN target holds the output; a NaN output takes the
// target, so that the window bounds are always ordered.
double slew_limit(double held, double target, double window) noexcept {
    // The order of the tests matters: a NaN target is handled first, and then a non-finite held
    // value adopts the finite target.
    if (std::isnan(target)) return std::isnan(held) ? 0.0 : held;
    if (!std::isfinite(held)) return target;
    // For example, held 1.0, target 3.0 and window 0.5 give 1.5.
    return std::clamp(target, held - window, held + window);
}

}  // namespace

std::expected<StageModel, std::string> StageModel::create(double dt, const ModelParams& params) {
    // The same dt test as the model builds. dt is stored before set_params, which scales the slew
    // by it.
    if (!(dt > 0.0) || !std::isfinite(dt)) return std::unexpected("neplatný časový krok " + debug_double(dt));
    StageModel stage;
    stage.dt = dt;
    stage.set_params(params);
    return stage;
}

void StageModel::set_params(const ModelParams& p) noexcept {
    const auto a = pot_position(p, board::fb_stage_pot_1());
    // Pot 1 spans 47 kΩ and pot 2 spans 10 kΩ, with pot 2 floored at 1 Ω. A pot that is absent
    // takes the fixed value instead.
    r_a = a ? *a * 47000.0 : 6956.0;
    const auto b = pot_position(p, board::fb_stage_pot_2());
    r_b = b ? std::max(*b * 10000.0, 1.0) : 5094.999999999999;
    double e = 0.0;
    // With two-stage op-amps, the slew becomes volts per sample and offsets are drawn. Otherwise
    // the 1e9 window leaves the outputs unlimited, and both offsets are 0.
    if (p.two_stage_opamps) {
        slew = p.opamp_slew * dt;
        e = p.opamp_offset;
    } else {
        slew = 1e9;
    }
    const std::uint64_t start = mixed_seed(p.seed);
    // Each offset is (2u − 1)·e, with u from hash_uniform of the mixed seed and a name, so the
    // same seed always gives the same offsets.
    offset1 = (2.0 * hash_uniform(start, board::fb_stage_offset_1()) - 1.0) * e;
    offset2 = (2.0 * hash_uniform(start, board::fb_stage_offset_2()) - 1.0) * e;
}

double StageModel::step(double a, double b) noexcept {
    const unsigned n = oversampling;
    if (n < 2) {
        // out_start keeps the v_out from before this sample, which step_front reads for its
        // extrapolation.
        out_start = v_out;
        return solve(a, b, dt);
    }
    // history holds the last four input pairs, oldest first, with the newest at index 3.
    std::rotate(history.begin(), history.begin() + 1, history.end());
    history[3] = {a, b};
    out_start = v_out;
    const auto& [p0, p1, p2, p3] = history;
    const double h = dt / n;
    // n sub-steps of dt/n are taken, with r running from 1/n to 1; for n = 2 the solves happen at
    // r = 0.5 and r = 1.
    for (unsigned k = 1; k <= n; ++k) {
        const double r = static_cast<double>(k) / n;
        solve(catmull_rom(p0[0], p1[0], p2[0], p3[0], r), catmull_rom(p0[1], p1[1], p2[1], p3[1], r), h);
    }
    return v_out;
}

double StageModel::solve(double a, double b, double h) noexcept {
    // The slew window scales with the sub-step, so n sub-steps together allow one slew per sample.
    const double window = slew * h / dt;
    // Fast mode loosens the Newton tolerances of the rectifier and the detector.
    const double tol_r = fast ? 1e-5 : 1e-9;
    const double tol_d = fast ? 1e-4 : 1e-7;

    // Precision rectifier and its coupling capacitor.
    double t = 0.0;
    const double d = a - v_couple;
    // A negative difference drives current through 47 kΩ with the offset; otherwise the current
    // flows through r_a + 57 kΩ. Each branch's last current seeds its next solve, and t is capped
    // at kClip.
    if (d < 0.0) {
        const double i = rectifier_current(offset1 - d, 47000.0, i_neg, tol_r);
        i_neg = i;
        t = std::min(kRectGain * offset1 + 22000.0 * i, kClip);
        i_rect = -i;
    } else {
        const double i = rectifier_current(d, r_a + 57000.0, i_pos, tol_r);
        i_pos = i;
        t = std::min(((r_a + 10000.0) * i + offset1) * kRectGain, kClip);
        i_rect = i;
    }
    // The 2 µF coupling capacitor integrates the rectifier current with a forward Euler step.
    v_couple += h * i_rect / 2e-6;

    // First op-amp.
    y = slew_limit(y, t, window);

    // Detector.
    const double v = offset2 + y;
    // The net current into the detector node: what flows in from 12 V through 39 kΩ, minus what
    // r_b draws. When this is zero or negative, it flows through 56 kΩ alone and gives w ≤ 0.
    const double drive = (12.0 - v) / 39000.0 - v / r_b;
    double w = 0.0;
    if (drive <= 0.0) {
        w = 56000.0 * drive;
    } else {
        w = detector_voltage(drive, w_det, tol_d);
        w_det = w;
    }

    // Second op-amp and the network it drives.
    const double z = slew_limit(z_pin, std::min(v - w, kClip), window);
    // The network state before this sub-step, kept for a possible second solve.
    const NetworkState before = network_state();
    const bool clipped = z >= kClip;
    solve_network(clipped ? kClip : z, clipped ? kClipOhms : kDriveOhms, b, h, before);
    // An unclipped solve whose estimated pin voltage would pass kClip is redone as clipped. The
    // redo starts from the pre-step state or from the state just solved, as clip_from_previous
    // selects.
    if (!clipped && ((z - v_drive) / kDriveOhms + (y - z) / 56000.0) * 100.0 + z > kClip) {
        solve_network(kClip, kClipOhms, b, h, clip_from_previous ? before : network_state());
        z_pin = kClip - 100.0 * (kClip - v_drive) / kClipOhms;
    } else if (clipped) {
        z_pin = kClip - 100.0 * (kClip - v_drive) / kClipOhms;
    } else {
        z_pin = z;
    }
    return v_out;
}

StageModel::NetworkState StageModel::network_state() const noexcept {
    return {v_c1, v_c5, v_out, i_c1, i_c5, i_c01};
}

void StageModel::solve_network(double u, double r_out, double b, double h, const NetworkState& prev) noexcept {
    // Theta method: each capacitor becomes a conductance C/(θh), and its previous current is
    // weighted by (1 − θ)/θ. θ = 0.5 gives the trapezoidal rule with k = 1; θ = 1 gives backward
    // Euler with k = 0.
    const double k = (1.0 - theta) / theta;
    const double g_c1 = 1e-6 / (theta * h);
    const double g_c5 = 5e-6 / (theta * h);
    const double g_c01 = 1e-7 / (theta * h);
    constexpr double g_shunt = 1.0 / 1800.0;
    const double g_drive = 1.0 / r_out;

    // The unknowns, in order, are v_drive, v_c1, v_c5, v_shunt and v_out; the last solution is the
    // starting guess.
    StageVector x{v_drive, v_c1, v_c5, v_shunt, v_out};
    std::array<DiodeState, 4> diode{};
    std::array<double, 4> moved{};
    bool converged = false;
    for (int it = 0; it < 40 && !converged; ++it) {
        ++iterations;
        // The diode voltages: 1 from drive to shunt, 2 from drive to c1, 3 from drive to c5, 4
        // from shunt to c1.
        const std::array<double, 4> vd{x[0] - x[3], x[0] - x[1], x[0] - x[2], x[3] - x[1]};
        for (int i = 0; i < 4; ++i) diode[i] = stage_diode(vd[i], fast);
        const auto& [d1, d2, d3, d4] = diode;

        StageVector f{};
        // The current residuals at each node; the Jacobian below holds their derivatives.
        f[0] = (x[0] - u) * g_drive + d1.i + d2.i + d3.i;
        f[1] = g_c1 * (x[1] - prev.v_c1) - k * prev.i_c1 + x[1] / 1e6 - d2.i - d4.i;
        f[2] = g_c5 * (x[2] - prev.v_c5) - k * prev.i_c5 + x[2] / 90000.0 - d3.i;
        f[3] = (x[3] - x[4]) * g_shunt + d4.i - d1.i;
        f[4] = g_c01 * (x[4] - prev.v_out) - k * prev.i_c01 + (x[4] - b) / 470000.0 - (x[3] - x[4]) * g_shunt;

        StageMatrix j{};
        j[0] = {g_drive + d1.g + d2.g + d3.g, -d2.g, -d3.g, -d1.g, 0.0};
        j[1] = {-d2.g, g_c1 + 1e-6 + d2.g + d4.g, 0.0, -d4.g, 0.0};
        j[2] = {-d3.g, 0.0, g_c5 + 1.0 / 90000.0 + d3.g, 0.0, 0.0};
        j[3] = {-d1.g, -d4.g, 0.0, g_shunt + d4.g + d1.g, -g_shunt};
        j[4] = {0.0, 0.0, 0.0, -g_shunt, g_c01 + 1.0 / 470000.0 + g_shunt};
        const StageVector rhs{-f[0], -f[1], -f[2], -f[3], -f[4]};
        const StageVector delta = structured_solve ? solve_structured(j, rhs) : solve_pivoting(j, rhs);

        const std::array<double, 4> dv{delta[0] - delta[3], delta[0] - delta[1], delta[0] - delta[2],
                                       delta[3] - delta[1]};
        // Damping: no unknown moves by more than 2 V, and a forward-biased diode (over 0.3 V)
        // changes by at most 0.2 V. For example, a largest step of 5 V gives lambda 0.4.
        double lambda = 1.0;
        for (double s : delta) {
            if (std::abs(s) > 2.0) lambda = std::min(lambda, 2.0 / std::abs(s));
        }
        for (int i = 0; i < 4; ++i) {
            if (vd[i] > 0.3 && std::abs(dv[i]) > 0.2) lambda = std::min(lambda, 0.2 / std::abs(dv[i]));
        }
        double largest = 0.0;
        for (int i = 0; i < 5; ++i) {
            x[i] += lambda * delta[i];
            largest = std::max(largest, std::abs(lambda * delta[i]));
        }
        for (int i = 0; i < 4; ++i) moved[i] = lambda * dv[i];

        // The solve has converged when no unknown moved by 1 µV or more.
        converged = largest < 1e-6;
        // A full step is accepted if every diode is either off (below −0.15 V before and after) or
        // settled (a change under 1 mV and g·dv²/(2·kStageNvt) under 1e-11).
        if (!converged && quick_exit && lambda == 1.0) {
            converged = true;
            for (int i = 0; i < 4; ++i) {
                const bool off = vd[i] < -0.15 && vd[i] + dv[i] < -0.15;
                const bool settled =
                    std::abs(dv[i]) < 1e-3 && diode[i].g * dv[i] * dv[i] / (2.0 * kStageNvt) < 1e-11;
                if (!off && !settled) converged = false;
            }
        }
    }
    // A failed solve is counted, but its last iterate is still kept.
    if (!converged) ++failures;

    v_drive = x[0];
    v_c1 = x[1];
    v_c5 = x[2];
    v_shunt = x[3];
    v_out = x[4];
    std::array<double, 4> current{};
    // After a converged fast solve, the diode currents come from the linearization at the last
    // iterate. Otherwise they are re-evaluated at the final voltages.
    if (converged && fast) {
        for (int i = 0; i < 4; ++i) current[i] = diode[i].i + diode[i].g * moved[i];
    } else {
        const std::array<double, 4> vd{x[0] - x[3], x[0] - x[1], x[0] - x[2], x[3] - x[1]};
        for (int i = 0; i < 4; ++i) current[i] = stage_diode(vd[i], false).i;
    }
    // The capacitor currents come from the node balances and feed the next step through k.
    i_c1 = current[1] + current[3] - v_c1 / 1e6;
    i_c5 = current[2] - v_c5 / 90000.0;
    i_c01 = (v_shunt - v_out) * g_shunt - (v_out - b) / 470000.0;
}

}  // namespace solver::front_back
