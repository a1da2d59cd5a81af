// Values every recipe of one elaboration shares, derived once from the parameter record.
#pragma once

#include <cstdint>

#include "solver/model_params.hpp"

namespace solver {

struct ElabContext {
    std::uint64_t mixed_seed = 0;      // start state of the offset and spread draws
    double gain_ramp = 0.0;            // min(opamp_gain / 200000, 1)
    double generic_cap = 0.0;          // [F] compensation capacitance of the generic two-stage op-amp
    double generic_dc_g = 0.0;         // [S] its DC-gain conductance 0.01 / opamp_gain
    double generic_ilim = 0.0;         // [A] its current limit, slew × capacitance
    double capped_gain = 0.0;          // min(opamp_gain, 300)
    double module_dc_gain = 0.0;       // 45000 × gain ramp
    double module_swing = 0.0;         // [V] rail − 1.3
    double crossover_width = 0.0;      // [V] at least 1e-4
    double crossover_depth = 0.0;      // in [0, 0.95]
    double jfet_a_ns = 0.0;            // [V]
    double diode_rs_is0 = 0.0;         // [A] law of the series-resistance diodes
    double diode_rs_n = 0.0;
    double four_kt = 0.0;              // thermal noise 4kT, 0 with noise off
    double two_q = 0.0;                // shot noise 2q, 0 with noise off
    double module_noise = 0.0;         // [V²/Hz] module input noise
    double generic_noise = 0.0;        // [V²/Hz] generic op-amp input noise
};

ElabContext make_elab_context(const ModelParams& params) noexcept;

}  // namespace solver
