// One sample of a modal Lur'e model: linear outputs, Newton on the channels, modal update.
#include <algorithm>
#include <cmath>

#include "solver/modal_mimo/modal_lure.hpp"

namespace solver {
namespace {

constexpr std::size_t kMaxIterations = 10;

// tanh(x), exactly ±1 beyond |x| = 20 where the exponential form would overflow.
double saturating_tanh(double x) noexcept {
    if (std::abs(x) > 20.0) return x > 0.0 ? 1.0 : -1.0;
    const double e = std::exp(2.0 * x);
    return (e - 1.0) / (e + 1.0);
}

// Solves jac·Δ = resid in place (Δ lands in resid) by Gaussian elimination with partial
// pivoting; the first row with the largest pivot wins. A zero pivot is not guarded: the
// Newton matrix is the identity plus a small feed-through term.
void solve_in_place(std::span<double> jac, std::span<double> resid, std::size_t n) noexcept {
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < n; ++r) {
            if (std::abs(jac[r * n + col]) > std::abs(jac[pivot * n + col])) pivot = r;
        }
        if (pivot != col) {
            for (std::size_t k = 0; k < n; ++k) std::swap(jac[col * n + k], jac[pivot * n + k]);
            std::swap(resid[col], resid[pivot]);
        }
        for (std::size_t r = col + 1; r < n; ++r) {
            const double factor = jac[r * n + col] / jac[col * n + col];
            if (factor == 0.0) continue;
            for (std::size_t k = col; k < n; ++k) jac[r * n + k] -= factor * jac[col * n + k];
            resid[r] -= factor * resid[col];
        }
    }
    for (std::size_t i = n; i-- > 0;) {
        double sum = resid[i];
        for (std::size_t k = i + 1; k < n; ++k) sum -= jac[i * n + k] * resid[k];
        resid[i] = sum / jac[i * n + i];
    }
}

}  // namespace

void ModalLure::step(std::span<const double> in, std::span<double> out) noexcept {
    const std::size_t m = modal.m;
    const std::size_t p = modal.p;
    const std::size_t nc = channel_count;

    // Linear outputs with the channel inputs of u at zero.
    for (std::size_t k = 0; k < inputs; ++k) u[k] = in[k];
    for (std::size_t k = inputs; k < m; ++k) u[k] = 0.0;
    for (std::size_t i = 0; i < p; ++i) {
        double sum = modal.y0[i];
        for (std::size_t k = 0; k < m; ++k) sum += modal.d[i * m + k] * u[k];
        y[i] = sum;
    }
    modal.add_modal_output(y);

    std::size_t iterations = 1;
    if (nc > 0) {
        for (std::size_t i = 0; i < nc; ++i) {
            e0[i] = y[outputs + i];
            const double current = v[i];
            v[i] = 2.0 * current - v_prev[i];
            v_prev[i] = current;
        }
        for (iterations = 1;; ++iterations) {
            double largest_g = 0.0;
            for (std::size_t i = 0; i < nc; ++i) {
                const LureChannel& ch = channels[i];
                double e = e0[i];
                for (std::size_t j = 0; j < nc; ++j) e += d_nn[i * nc + j] * v[j];
                const double h = saturating_tanh(e / ch.knee);
                // The linear part already holds the element's linearisation at the operating point.
                const double g = (e - ch.knee * ch.depth * h) * ch.conductance - ch.g_op - (e - ch.e_op) * ch.slope_op;
                resid[i] = v[i] - g;
                const double slope = (1.0 - (1.0 - h * h) * ch.depth) * ch.conductance - ch.slope_op;
                for (std::size_t j = 0; j < nc; ++j) {
                    jac[i * nc + j] = (i == j ? 1.0 : 0.0) - d_nn[i * nc + j] * slope;
                }
                if (!std::isnan(g)) largest_g = std::max(largest_g, std::abs(g));
            }
            const double tol = largest_g * 1e-5 + 1e-16;
            solve_in_place(jac, resid, nc);
            double largest_delta = 0.0;
            for (std::size_t i = 0; i < nc; ++i) {
                v[i] -= resid[i];
                if (!std::isnan(resid[i])) largest_delta = std::max(largest_delta, std::abs(resid[i]));
            }
            if (tol >= largest_delta || iterations >= kMaxIterations) break;
        }
    }
    max_iterations = std::max(max_iterations, iterations);
    total_iterations += iterations;

    for (std::size_t i = 0; i < nc; ++i) u[inputs + i] = v[i];
    for (std::size_t i = 0; i < outputs; ++i) {
        double sum = y[i];
        for (std::size_t j = 0; j < nc; ++j) sum += modal.d[i * m + inputs + j] * v[j];
        out[i] = sum;
    }
    modal.advance(u);
}

}  // namespace solver
