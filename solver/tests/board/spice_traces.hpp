// Test tooling: reading measurements off ngspice traces, and the response of a modal model.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

#include "solver/modal/modal_model.hpp"
#include "spice_deck.hpp"

namespace solver::board::test_tools {

// Extremum of a trace (sign +1 maximum, −1 minimum) by a parabola through the
// extreme sample and its neighbours, in log frequency: (frequency, value).
inline std::pair<double, double> extremum(const Trace& t, double sign) {
    std::size_t j = 0;
    for (std::size_t i = 1; i < t.size(); ++i) {
        if (sign * t[i].second > sign * t[j].second) j = i;
    }
    j = std::clamp<std::size_t>(j, 1, t.size() - 2);
    const double y0 = t[j - 1].second, y1 = t[j].second, y2 = t[j + 1].second;
    const double a = (y0 - 2 * y1 + y2) / 2, b = (y2 - y0) / 2;
    const double s = a != 0.0 ? -b / (2 * a) : 0.0;
    const double lf = std::log(t[j].first) + s * (std::log(t[j + 1].first) - std::log(t[j].first));
    return {std::exp(lf), y1 - (a != 0.0 ? b * b / (4 * a) : 0.0)};
}

// Largest |value| of a trace between two sweep values.
inline double largest_deviation(const Trace& t, double lo, double hi) {
    double worst = 0.0;
    for (const auto& [f, db] : t) {
        if (f >= lo * (1 - 1e-9) && f <= hi * (1 + 1e-9)) worst = std::max(worst, std::abs(db));
    }
    return worst;
}

// Value of a trace at a sweep value, interpolated linearly in log sweep.
inline double value_at(const Trace& t, double x) {
    for (std::size_t i = 1; i < t.size(); ++i) {
        if (t[i].first >= x) {
            const double s = std::log(x / t[i - 1].first) / std::log(t[i].first / t[i - 1].first);
            return t[i - 1].second + s * (t[i].second - t[i - 1].second);
        }
    }
    return t.back().second;
}

// Gain in dB of a modal model at the normalised frequency f / rate, from its kept modes:
// D + Σ c·b / (z − λ) over the real modes and the 2 × 2 rotation of each complex pair.
inline double modal_response_db(const ModalModel& m, double normalised) {
    const std::complex<double> z = std::polar(1.0, 2.0 * std::numbers::pi * normalised);
    std::complex<double> h = m.D;
    for (const RealMode& r : m.real_modes) h += r.c * r.b / (z - r.lambda);
    for (const ComplexMode& c : m.complex_modes) {
        // s' = [[a, w], [−w, a]]·s + b·u, y += c·s.
        const std::complex<double> d = z - c.lambda_re;
        const std::complex<double> det = d * d + c.lambda_im * c.lambda_im;
        const std::complex<double> s_re = (d * c.b_re + c.lambda_im * c.b_im) / det;
        const std::complex<double> s_im = (-c.lambda_im * c.b_re + d * c.b_im) / det;
        h += c.c_re * s_re + c.c_im * s_im;
    }
    return 20.0 * std::log10(std::abs(h));
}

}  // namespace solver::board::test_tools
