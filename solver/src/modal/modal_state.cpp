// State of a modal model: clearing it and moving it to and from physical coordinates.
#include <cassert>
#include <cmath>
#include <cstddef>

#include "solver/modal/modal_model.hpp"

namespace solver {

void ModalModel::clear_state() noexcept {
    for (double& s : real_states) s = 0.0;
    for (ComplexState& s : complex_states) s = ComplexState{};
    for (double& x : coords) x = 0.0;
    samples_since_load = 0;
}

void ModalModel::to_physical_state(std::span<double> x, std::span<double> scratch) const noexcept {
    assert(scratch.size() == n && x.size() >= n);
    for (std::size_t i = 0; i < n; ++i) scratch[i] = coords[i];

    // Every mode runs freely from its loaded coordinates; the kept ones are then
    // replaced by their running states, which also saw the input since.
    const auto k = static_cast<double>(samples_since_load);
    for (const ModeEntry& mode : modes) {
        const std::size_t i = mode.index;
        if (mode.im == 0.0) {
            if (scratch[i] != 0.0) scratch[i] = std::pow(mode.re, k) * scratch[i];
            continue;
        }
        if (scratch[i] == 0.0 && scratch[i + 1] == 0.0) continue;
        const double magnitude = std::pow(std::hypot(mode.re, mode.im), k);
        const double angle = k * std::atan2(mode.im, mode.re);
        // (s_re + i·s_im)·|λ|^k·(cos kθ − i·sin kθ): the pair turns by the conjugate.
        const double turn_re = magnitude * std::cos(angle);
        const double turn_im = -magnitude * std::sin(angle);
        const double s_re = scratch[i];
        const double s_im = scratch[i + 1];
        scratch[i] = s_re * turn_re - s_im * turn_im;
        scratch[i + 1] = s_re * turn_im + s_im * turn_re;
    }
    for (std::size_t m = 0; m < real_modes.size(); ++m) scratch[real_modes[m].index] = real_states[m];
    for (std::size_t m = 0; m < complex_modes.size(); ++m) {
        scratch[complex_modes[m].index] = complex_states[m].re;
        scratch[complex_modes[m].index + 1] = complex_states[m].im;
    }

    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j) sum += V[i * n + j] * scratch[j];
        x[i] = sum;
    }
}

void ModalModel::load_physical_state(std::span<const double> x) noexcept {
    assert(x.size() >= n);
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j) sum += V_inv[i * n + j] * x[j];
        coords[i] = sum;
    }
    for (std::size_t m = 0; m < real_modes.size(); ++m) real_states[m] = coords[real_modes[m].index];
    for (std::size_t m = 0; m < complex_modes.size(); ++m) {
        complex_states[m] = {coords[complex_modes[m].index], coords[complex_modes[m].index + 1]};
    }
    samples_since_load = 0;
}

}  // namespace solver
