// Random test matrices and random stable state-space systems with known modes.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

#include "solver/linear_model.hpp"

namespace solver::testing {

using Matrix = std::vector<double>;  // n·n, row-major

inline Matrix multiply(const Matrix& a, const Matrix& b, std::size_t n) {
    Matrix out(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < n; ++k) {
            const double aik = a[i * n + k];
            if (aik == 0.0) continue;
            for (std::size_t j = 0; j < n; ++j) out[i * n + j] += aik * b[k * n + j];
        }
    }
    return out;
}

inline Matrix gaussian_matrix(std::size_t n, std::mt19937_64& rng) {
    std::normal_distribution<double> normal;
    Matrix m(n * n);
    for (double& x : m) x = normal(rng);
    return m;
}

// An invertible mixing S = diag(scale)·Q (Q a product of Householder reflectors)
// with its exact-form inverse Q^T·diag(1/scale).
struct Mixing {
    Matrix s;
    Matrix s_inv;
};

inline Mixing random_mixing(std::size_t n, std::mt19937_64& rng, double decades) {
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform(-decades, decades);
    Matrix q(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) q[i * n + i] = 1.0;
    for (int reflector = 0; reflector < 3; ++reflector) {
        std::vector<double> u(n);
        double norm2 = 0.0;
        for (double& x : u) {
            x = normal(rng);
            norm2 += x * x;
        }
        if (norm2 == 0.0) continue;
        // q ← (I − 2·u·u'/|u|²)·q
        for (std::size_t j = 0; j < n; ++j) {
            double dot = 0.0;
            for (std::size_t i = 0; i < n; ++i) dot += u[i] * q[i * n + j];
            const double f = 2.0 * dot / norm2;
            for (std::size_t i = 0; i < n; ++i) q[i * n + j] -= f * u[i];
        }
    }
    Mixing m{Matrix(n * n), Matrix(n * n)};
    for (std::size_t i = 0; i < n; ++i) {
        const double scale = std::pow(10.0, uniform(rng));
        for (std::size_t j = 0; j < n; ++j) {
            m.s[i * n + j] = scale * q[i * n + j];
            m.s_inv[j * n + i] = q[i * n + j] / scale;
        }
    }
    return m;
}

// Block-diagonal modal matrix: complex pairs as (r·cos θ, r·sin θ·k; −r·sin θ/k, r·cos θ)
// blocks (non-normal for k ≠ 1) and real modes, all with radius in [r_min, r_max].
struct Modes {
    Matrix lambda;
    std::vector<double> re;
    std::vector<double> im;  // the positive member of each pair, 0 for real ones
};

inline Modes random_modes(std::size_t n, std::mt19937_64& rng, double r_min = 0.05, double r_max = 0.999) {
    std::uniform_real_distribution<double> radius(r_min, r_max);
    std::uniform_real_distribution<double> angle(0.01, std::numbers::pi - 0.01);
    std::uniform_real_distribution<double> skew(0.5, 2.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Modes m{Matrix(n * n, 0.0), {}, {}};
    std::size_t k = 0;
    while (k < n) {
        const double r = radius(rng);
        if (k + 1 < n && unit(rng) < 0.7) {
            const double t = angle(rng);
            const double g = skew(rng);
            const double a = r * std::cos(t);
            const double w = r * std::sin(t);
            m.lambda[k * n + k] = a;
            m.lambda[(k + 1) * n + k + 1] = a;
            m.lambda[k * n + k + 1] = w * g;
            m.lambda[(k + 1) * n + k] = -w / g;
            m.re.push_back(a);
            m.im.push_back(w);
            k += 2;
        } else {
            const double lambda = unit(rng) < 0.3 ? -r : r;
            m.lambda[k * n + k] = lambda;
            m.re.push_back(lambda);
            m.im.push_back(0.0);
            k += 1;
        }
    }
    return m;
}

// A stable system s ← A·s + B·u, y = C·s + D·u with A = S·Λ·S⁻¹. `gain_of_mode`
// gives the scale of each modal input gain (by block, in order), which lets a
// test make chosen modes negligible; the states' units spread over ±`decades`.
template <typename GainOfMode>
LinearModel random_stable_system(std::size_t n, std::mt19937_64& rng, GainOfMode gain_of_mode, double decades = 1.0) {
    std::normal_distribution<double> normal;
    const Modes modes = random_modes(n, rng);
    const Mixing mix = random_mixing(n, rng, decades);
    LinearModel lin;
    lin.n = n;
    lin.A = multiply(multiply(mix.s, modes.lambda, n), mix.s_inv, n);
    std::vector<double> b_modal(n);
    std::vector<double> c_modal(n);
    std::size_t block = 0;
    for (std::size_t k = 0; k < n; ++block) {
        const std::size_t width = modes.im[block] != 0.0 ? 2 : 1;
        const double gain = gain_of_mode(block);
        for (std::size_t j = k; j < k + width; ++j) {
            b_modal[j] = gain * normal(rng);
            c_modal[j] = normal(rng);
        }
        k += width;
    }
    lin.B.assign(n, 0.0);
    lin.C.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            lin.B[i] += mix.s[i * n + j] * b_modal[j];
            lin.C[j] += c_modal[i] * mix.s_inv[i * n + j];
        }
    }
    lin.x0.assign(n, 0.0);
    lin.D = normal(rng);
    return lin;
}

inline LinearModel random_stable_system(std::size_t n, std::mt19937_64& rng) {
    return random_stable_system(n, rng, [](std::size_t) { return 1.0; });
}

}  // namespace solver::testing
