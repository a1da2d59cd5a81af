// One running output transformer: state, per-sample constants and the implicit step.
//
// Use: make a state with `make_trafo_state` (model, time step, source
// resistance), then call `trafo_step` once per sample with the source
// voltage; it returns the load voltage and the primary current. Each step
// solves the core field H by a bracketed Newton iteration (Jiles-Atherton
// magnetisation, trapezoidal windings and load) and never allocates.
#pragma once

#include <array>
#include <cstdint>

#include "trafo/trafo_model.hpp"

namespace trafo {

inline constexpr double MU0 = 1.2566370614359173e-6;  // [H/m]
inline constexpr double NEWTON_TOLERANCE = 1e-11;     // relative to |H| + a
inline constexpr int NEWTON_MAX_ITERATIONS = 80;

// What every step of one state uses unchanged: the model's constants combined with the
// time step and the source resistance, with the reciprocals taken once instead of in
// every iteration.
struct TrafoCoefficients {
    // Core.
    double inv_a = 0.0;        // 1 / a
    double ms_over_a = 0.0;    // ms / a
    double inv_k = 0.0;        // 1 / k
    double le_over_n1 = 0.0;   // le / n1: magnetising current per A/m in the iron
    double gap_over_n1 = 0.0;  // lg / (µ0 n1): magnetising current per tesla across the gap
    double inv_rc = 0.0;       // 1 / rc: core-loss current per volt of winding voltage
    // Load (stray capacitance parallel to the load, trapezoidal, q = dt / (2 cs rl)).
    double load_keep = 0.0;    // (1 - q) / (1 + q): share of the last load voltage kept
    double load_gain = 0.0;    // G = dt / (2 cs) / (1 + q): load voltage per ampere
    // Secondary branch (leakage in series with rsec, trapezoidal).
    double tau = 0.0;          // dt / (2 llk)
    double inv_d = 0.0;        // 1 / D, D = (rsec + G) tau + 1
    double sec_keep = 0.0;     // 1 - rsec tau
    double sec_gain = 0.0;     // tau / D: new branch current per volt of winding voltage
    // Primary loop.
    double r_total = 0.0;      // r_source + rp [Ω]
    double admittance = 0.0;   // 1 / rc + tau / D [S]
    double emf_per_b = 0.0;    // 2 n1 ae / dt [V/T]
};

TrafoCoefficients make_trafo_coefficients(const TrafoModel& model, double dt, double r_source) noexcept;

struct TrafoState {
    TrafoModel model;
    double dt = 0.0;        // time step [s]
    double r_source = 0.0;  // driving source resistance in series with rp [Ω]
    double h = 0.0;         // core field strength of the last step [A/m]
    double b = 0.0;         // flux density of the last step [T]
    double m_irr = 0.0;     // irreversible magnetisation of the last step [A/m]
    double emf = 0.0;       // winding voltage of the last step [V]
    double i_sec = 0.0;     // secondary branch current [A]
    double v_out = 0.0;     // load voltage [V]
    double i_primary = 0.0;  // primary current [A]
    double dh = 0.0;        // H change of the last step, the predictor of the next
    std::uint64_t failed_steps = 0;  // steps whose iteration did not converge
    std::uint64_t iterations = 0;    // Newton iterations so far
    TrafoCoefficients coef;          // from model, dt and r_source; set by make_trafo_state
};

// A state at rest (all running values zero). A state whose model, dt or r_source is
// changed afterwards must be made again, since its coefficients follow those three.
TrafoState make_trafo_state(const TrafoModel& model, double dt, double r_source);

// What one step holds fixed while it searches H.
struct StepConstants {
    double r_total = 0.0;     // r_source + rp [Ω]
    double admittance = 0.0;  // core loss plus secondary branch, seen by the winding [S]
    double i_hist = 0.0;      // secondary branch current at zero winding voltage [A]
    double emf_per_b = 0.0;   // 2 n1 ae / dt: winding voltage per change of B [V/T]
};

// The residual of the primary loop at a trial field and what it implies.
struct CorePoint {
    double f = 0.0;      // residual [V]
    double slope = 0.0;  // df/dH
    double b = 0.0;      // flux density at the trial field [T]
    double m_irr = 0.0;  // irreversible magnetisation at the trial field [A/m]
};

// Residual and slope of the primary loop at trial field `h_trial`, relative
// to the last committed step of `state`.
CorePoint jiles_atherton_slope(const TrafoState& state, const StepConstants& k, double v_in,
                               double h_trial) noexcept;

struct TrafoOutput {
    double v_out = 0.0;      // load voltage [V]
    double i_primary = 0.0;  // primary current [A]
};

// Advances `state` by one sample driven by `v_in` volts.
TrafoOutput trafo_step(TrafoState& state, double v_in) noexcept;

// Two independent states advanced by one sample each, with exactly the results of two
// `trafo_step` calls; their Newton iterations run in turns, which hides much of the
// iteration's latency behind the other state's work.
std::array<TrafoOutput, 2> trafo_step_pair(TrafoState& a, double v_a, TrafoState& b, double v_b) noexcept;

}  // namespace trafo
