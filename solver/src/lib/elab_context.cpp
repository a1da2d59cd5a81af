// The per-elaboration values derived from the parameter record.
#include "solver/elab_context.hpp"

#include <algorithm>
#include <numbers>

#include "solver/hash_uniform.hpp"

namespace solver {

ElabContext make_elab_context(const ModelParams& params) noexcept {
    ElabContext c;
    c.mixed_seed = mixed_seed(params.seed);
    // Reaches 1 at gain 200000 and stays there. For example, gain 20000 gives 0.1, so
    // `module_dc_gain` is 4500.
    c.gain_ramp = std::min(params.opamp_gain / 200000.0, 1.0);
    // `generic_dc_g` is 0.01 divided by the gain. `generic_ilim` scales the slew by this
    // capacitance.
    c.generic_cap = 0.01 / (2.0 * std::numbers::pi * params.opamp_gbw);
    c.generic_dc_g = 0.01 / params.opamp_gain;
    c.generic_ilim = params.opamp_slew * c.generic_cap;
    c.capped_gain = std::min(params.opamp_gain, 300.0);
    c.module_dc_gain = 45000.0 * c.gain_ramp;
    c.module_swing = params.rail_voltage - 1.3;
    // Width is floored at 1e-4 and depth is clamped to the range [0, 0.95].
    c.crossover_width = params.crossover_width <= 1e-4 ? 1e-4 : params.crossover_width;
    c.crossover_depth = params.crossover_depth < 0.0 ? 0.0 : (params.crossover_depth > 0.95 ? 0.95 : params.crossover_depth);
    c.jfet_a_ns = params.jfet_a_ns * 0.025852;
    // The threshold 5.0 on `diode_rs` picks one of two fixed saturation-current and
    // emission-coefficient pairs.
    if (params.diode_rs < 5.0) {
        c.diode_rs_is0 = 4.1e-9;
        c.diode_rs_n = 1.93;
    } else {
        c.diode_rs_is0 = 2.5e-9;
        c.diode_rs_n = 1.75;
    }
    // With noise off, all four noise scales are exactly zero.
    c.four_kt = params.noise_on ? 1.6567788e-20 : 0.0;
    c.two_q = params.noise_on ? 3.204353268e-19 : 0.0;
    c.module_noise = params.noise_on ? 1e-16 : 0.0;
    c.generic_noise = params.noise_on ? 1.225e-15 : 0.0;
    return c;
}

}  // namespace solver
