// A fixed nonlinear sub-circuit of the front board written out as equations: a precision
// rectifier, a slew-limited op-amp, a diode detector, a second slew-limited op-amp with a
// 13 V limit and a network of four diodes, three capacitors and five resistors.
//
// Use:
//   1. StageModel::create(dt, params) sets the pots, slew rate and op-amp offsets.
//   2. step(a, b) once per sample: a feeds the rectifier, b the network's output resistor;
//      the sample is split into `oversampling` sub-steps on Catmull-Rom interpolated inputs
//      (so the stage lags its input by one sample) and the result is the output node.
//   3. set_params on every parameter change; the state stays.
// The per-sample path allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "solver/model_params.hpp"

namespace solver::front_back {

struct StageModel {
    std::array<std::array<double, 2>, 4> history{};  // last four (a, b), oldest first
    double i_c1 = 0.0;    // 1 µF capacitor current at the end of the last sub-step [A]
    double i_c5 = 0.0;    // 5 µF capacitor current [A]
    double i_c01 = 0.0;   // 0.1 µF capacitor current at the output node [A]
    double i_rect = 0.0;  // signed rectifier diode current (negative in the negative branch) [A]
    double i_neg = 0.0;   // last current of the negative rectifier diode (Newton start) [A]
    double i_pos = 0.0;   // last current of the positive rectifier diode [A]
    double dt = 0.0;      // sample period [s]
    double v_couple = 0.0;  // 2 µF coupling capacitor voltage [V]
    double r_a = 6956.0;    // first stage pot part [Ω]
    double r_b = 5094.999999999999;  // second stage pot part [Ω]
    double slew = 1e9;      // largest op-amp output change per sample period [V]
    double y = 0.0;         // first op-amp output [V]
    double offset1 = 0.0;   // input offsets of the two op-amps [V]
    double offset2 = 0.0;
    double theta = 0.5;     // capacitor integration weight
    unsigned oversampling = 4;
    double out_start = 0.0;  // v_out at the start of the last sample [V]
    double v_c1 = 0.0;       // network nodes [V]
    double v_c5 = 0.0;
    double v_out = 0.0;
    double v_drive = -0.5;
    double v_shunt = 0.0;
    double w_det = 0.5;      // detector diode voltage [V]
    double z_pin = -0.5;     // second op-amp output pin [V]
    std::uint64_t iterations = 0;  // network Newton iterations so far
    std::uint64_t failures = 0;    // network solves that hit the iteration limit
    bool quick_exit = false;       // early convergence test of the network Newton
    bool structured_solve = true;  // sparse fixed-order elimination of the network system
    bool fast = true;              // loose tolerances and the reverse-diode cutoff
    // A clipped re-solve integrates the sub-step again from the state before it (true), or
    // from the first solve's end state (false: the sub-step is integrated twice). Against the
    // whole-circuit build of the board while clipping, the first stays closer (mean control
    // voltage error 0.0182 V against 0.0184 V, 0.624 V against 0.628 V with feedback).
    bool clip_from_previous = true;

    // Errors: a time step that is not a finite positive number.
    static std::expected<StageModel, std::string> create(double dt, const ModelParams& params);

    // Pot resistances, slew window and op-amp offsets from a parameter record.
    void set_params(const ModelParams& params) noexcept;
    // Sub-steps per sample; 0 counts as 1.
    void set_oversampling(unsigned n) noexcept { oversampling = n == 0 ? 1 : n; }
    // One sample; returns v_out.
    double step(double a, double b) noexcept;
    // One sub-step of length h; returns v_out.
    double solve(double a, double b, double h) noexcept;
    // One sub-step of the diode network alone, driven by u through r_out [Ω]; returns v_out.
    double network_step(double u, double r_out, double b, double h) noexcept {
        solve_network(u, r_out, b, h, network_state());
        return v_out;
    }

   private:
    // What the capacitor companions of the network integrate from.
    struct NetworkState {
        double v_c1, v_c5, v_out, i_c1, i_c5, i_c01;
    };
    NetworkState network_state() const noexcept;
    // The network's damped Newton for drive u behind r_out [Ω].
    void solve_network(double u, double r_out, double b, double h, const NetworkState& prev) noexcept;
};

}  // namespace solver::front_back
