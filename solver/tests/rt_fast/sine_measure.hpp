// Test tooling: drive an engine with a sine and measure its fundamental and third harmonic.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <span>

namespace solver::rt_fast::test {

struct Harmonics {
    double h1 = 0.0;  // amplitude of the fundamental
    double h3 = 0.0;  // amplitude of the third harmonic
};

// Amplitudes at f and 3f of a record holding whole periods of f.
inline Harmonics harmonics(std::span<const double> y, double f, double fs) {
    const auto bin = [&](double freq) {
        std::complex<double> acc = 0.0;
        for (std::size_t k = 0; k < y.size(); ++k) {
            acc += y[k] * std::polar(1.0, -2.0 * std::numbers::pi * freq * static_cast<double>(k) / fs);
        }
        return 2.0 * std::abs(acc) / static_cast<double>(y.size());
    };
    return {bin(f), bin(3.0 * f)};
}

inline double db(double ratio) { return 20.0 * std::log10(ratio); }

}  // namespace solver::rt_fast::test
