// Per-sample update and physical-state conversions of a many-input, many-output modal model.
#include "solver/modal_mimo/mimo_modal_model.hpp"

namespace solver {

// Writes each mode state to its position in work (a real mode at its index, a pair at its index
// and index+1), then sets x = x_op + V·work. work needs n entries.
void MimoModalModel::to_physical_state(std::span<double> x, std::span<double> work) const noexcept {
    for (std::size_t i = 0; i < real_index.size(); ++i) work[real_index[i]] = real_state[i];
    for (std::size_t i = 0; i < pair_index.size(); ++i) {
        work[pair_index[i]] = pair_state[i].re;
        work[pair_index[i] + 1] = pair_state[i].im;
    }
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j) sum += v[i * n + j] * work[j];
        x[i] = x_op[i] + sum;
    }
}

// Inverse of to_physical_state: work = V⁻¹·(x - x_op), then each mode takes its entries back from
// work.
void MimoModalModel::load_physical_state(std::span<const double> x, std::span<double> work) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j) sum += v_inv[i * n + j] * (x[j] - x_op[j]);
        work[i] = sum;
    }
    for (std::size_t i = 0; i < real_index.size(); ++i) real_state[i] = work[real_index[i]];
    for (std::size_t i = 0; i < pair_index.size(); ++i) pair_state[i] = {work[pair_index[i]], work[pair_index[i] + 1]};
}

// Zeroes only the mode states; the model's matrices are kept.
void MimoModalModel::clear_state() noexcept {
    for (double& s : real_state) s = 0.0;
    for (PairValue& s : pair_state) s = {};
}

// Adds C·z to out instead of overwriting it, so the caller must fill in the constant and
// feed-through part first. Each pair reads 2p coefficients: the real column, then the imaginary
// column.
void MimoModalModel::add_modal_output(std::span<double> out) const noexcept {
    for (std::size_t i = 0; i < real_state.size(); ++i) {
        const double* c = real_c.data() + i * p;
        for (std::size_t j = 0; j < p; ++j) out[j] += c[j] * real_state[i];
    }
    for (std::size_t i = 0; i < pair_state.size(); ++i) {
        const double* c_re = pair_c.data() + i * 2 * p;
        const double* c_im = c_re + p;
        for (std::size_t j = 0; j < p; ++j) out[j] += c_re[j] * pair_state[i].re + c_im[j] * pair_state[i].im;
    }
}

// One step z ← λ·z + B·u + w per mode. A pair is multiplied as the 2×2 block with re on the
// diagonal and ±im off it. Example: λ = 0.5 + 0.5i and old state (1, 0) give (0.5, -0.5) before g
// is added.
void MimoModalModel::advance(std::span<const double> u) noexcept {
    for (std::size_t i = 0; i < real_state.size(); ++i) {
        const double* b = real_b.data() + i * m;
        double g = real_w[i];
        for (std::size_t k = 0; k < m; ++k) g += b[k] * u[k];
        real_state[i] = real_lambda[i] * real_state[i] + g;
    }
    for (std::size_t i = 0; i < pair_state.size(); ++i) {
        const double* b_re = pair_b.data() + i * 2 * m;
        const double* b_im = b_re + m;
        double g_re = pair_w[i].re;
        double g_im = pair_w[i].im;
        for (std::size_t k = 0; k < m; ++k) {
            g_re += b_re[k] * u[k];
            g_im += b_im[k] * u[k];
        }
        const auto [re, im] = pair_lambda[i];
        // The old state is copied first because each new part reads both old parts.
        const PairValue old = pair_state[i];
        pair_state[i] = {re * old.re + im * old.im + g_re, re * old.im - im * old.re + g_im};
    }
}

}  // namespace solver
