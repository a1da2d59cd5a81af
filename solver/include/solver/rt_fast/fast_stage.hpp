// The clipping sub-circuit stepped in closed form: input section, clipper node, output chain, coupling.
//
// Use:
//   1. FastStageParams::from_circuit reads the stage's part values from the elaborated board.
//   2. FastStage::create settles the stage for a DC input.
//   3. step(x) once per stage update (time step dt); settle() back to the DC state.
// Stepping allocates nothing and never fails: health is read from `delta` and the voltages.
#pragma once

#include <expected>
#include <string>

#include "solver/circuit.hpp"
#include "solver/element.hpp"
#include "solver/model_params.hpp"
#include "solver/rt_fast/fast_board.hpp"

namespace solver::rt_fast {

struct FastStageParams {
    Dio d_pos;            // positive input branch, with r_in_pos
    Dio d_neg;            // negative input branch, with r_in_neg + r_neg_b + r_neg_a
    Dio d_clip_fwd;       // clipper node → input-section output
    Dio d_clip_rev;       // input-section output → clipper node
    Dio d_half;           // half-wave diode, with r_half
    double v_off_in = 0.0;      // input op-amp offset [V]
    double r_feedback = 0.0;    // [Ω]
    double r_ground = 0.0;      // [Ω]
    double r_neg_sum = 0.0;     // r_neg_b + r_neg_a [Ω]
    double tau_in = 0.0;        // c_feedback · r_feedback [s]
    double c_clip = 0.0;        // [F]
    double g_clip = 0.0;        // r_clip_ground's conductance + 1e-9 [S]
    double v_off_shift = 0.0;   // [V]
    double v_off_sum = 0.0;     // [V]
    double r_sum_in = 0.0;      // [Ω]
    double r_sum_bias = 0.0;    // [Ω]
    double r_sum_feedback = 0.0;  // [Ω]
    double v_bias = 0.0;        // bias junction voltage (Millman) [V]
    double v_swing = 0.0;       // clamp of the summing op-amp [V], not negative
    double r_half = 0.0;        // [Ω]
    double tau_couple = 0.0;    // r_couple · c_couple [s]
    double c_couple = 0.0;      // [F]

    // Errors (texts beginning "rt_fast: "): a missing net, resistor, capacitor, diode,
    // op-amp or supply, a diode branch without positive series resistance, a negative or
    // NaN op-amp swing; elaboration errors unchanged.
    static std::expected<FastStageParams, std::string> from_circuit(const Circuit& circuit, const ModelParams& params,
                                                                    const FastBoard& board);
    // The same for the fast board of the store.
    static std::expected<FastStageParams, std::string> from_circuit(const Circuit& circuit, const ModelParams& params);
};

struct FastStage {
    FastStageParams params;
    double dt = 0.0;           // one stage update [s]
    double y_in = 0.0;         // filtered input-section output, relative to its reference [V]
    double u_prev = 0.0;       // unfiltered input-section value of the previous update
    double v_rect = 0.0;       // input-section output node [V]
    double v_clip = 0.0;       // clipper node [V]
    double i_clip = 0.0;       // net current into the clipper node at v_clip [A]
    double y_couple = 0.0;     // voltage across the coupling network [V]
    double v_half_prev = 0.0;  // half-wave point of the last coupling update [V]
    double v_shift = 0.0;      // level-shifted clipper voltage [V]
    double v_sum = 0.0;        // clamped summing-amplifier output [V]
    double v_half = 0.0;       // half-wave point [V]
    double out = 0.0;          // stage output, y_couple + v_half [V]
    double delta = 0.0;        // largest change of v_clip, out, v_sum in the last update
    double x0 = 0.0;           // the DC input the stage settles for

    static std::expected<FastStage, std::string> create(const Circuit& circuit, const ModelParams& params,
                                                        const FastBoard& board, double dt, double x0);
    // The same for the fast board of the store.
    static std::expected<FastStage, std::string> create(const Circuit& circuit, const ModelParams& params, double dt,
                                                        double x0);
    // One update with input voltage x.
    void step(double x) noexcept;
    // The DC state for x0.
    void settle() noexcept;
    // Net current into the clipper node at b, with the present v_rect, and its slope.
    [[nodiscard]] DioCurrent clip_current(double b) const noexcept;
    // Shift, summing amplifier with clamp and half-wave point from the present v_clip.
    void output_chain() noexcept;
};

}  // namespace solver::rt_fast
