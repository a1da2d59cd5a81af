// One sample of a modal model: the per-sample recursion of the equalizer core.
#pragma once

#include <cstddef>

#include "solver/modal/modal_model.hpp"

namespace solver {

// Output of one sample with input u; the states are read before they are updated.
// Touches only the kept modes and allocates nothing.
inline double run_modal_sample(ModalModel& model, double u) noexcept {
    double y = model.D * u;
    const std::size_t real_count = model.real_modes.size();
    const RealMode* real = model.real_modes.data();
    double* rs = model.real_states.data();
    for (std::size_t i = 0; i < real_count; ++i) {
        y += real[i].c * rs[i];
        rs[i] = real[i].lambda * rs[i] + real[i].b * u;
    }
    const std::size_t pair_count = model.complex_modes.size();
    const ComplexMode* pair = model.complex_modes.data();
    ComplexState* cs = model.complex_states.data();
    for (std::size_t i = 0; i < pair_count; ++i) {
        const ComplexMode& m = pair[i];
        const double s_re = cs[i].re;
        const double s_im = cs[i].im;
        y += m.c_re * s_re + m.c_im * s_im;
        cs[i].re = m.lambda_re * s_re + m.lambda_im * s_im + m.b_re * u;
        cs[i].im = m.lambda_re * s_im - m.lambda_im * s_re + m.b_im * u;
    }
    ++model.samples_since_load;
    return y;
}

}  // namespace solver
