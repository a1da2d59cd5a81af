// Test tooling: the fast board driven by sines below, at and above the stage's clipping.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "fast_board_fixture.hpp"
#include "sine_measure.hpp"
#include "solver/rt_fast/rt_fast_model.hpp"

namespace solver::rt_fast::test {

inline constexpr double kRunFs = 96000.0;
// Six time constants of the board's coupling networks, then whole periods of the drive. At
// 5 kHz the coupling networks' start-up is 50 times smaller and 100 periods are plenty.
inline double settle_seconds(double f) { return f >= 5000.0 ? 0.03 : 0.06; }
inline double measure_seconds(double f) { return f >= 5000.0 ? 0.02 : 0.06; }

struct SineCase {
    const char* level;  // where the drive sits against the clipping of the half-wave output
    double amplitude;   // differential input [V]
    double frequency;   // [Hz]
};

// The half-wave diode stops conducting at the peak from an input of about 3 V.
inline constexpr std::array<SineCase, 9> kSineCases{{
    {"below", 1.5, 100.0}, {"below", 1.5, 1000.0}, {"below", 1.5, 5000.0},
    {"at", 3.0, 100.0},    {"at", 3.0, 1000.0},    {"at", 3.0, 5000.0},
    {"above", 4.0, 100.0}, {"above", 4.0, 1000.0}, {"above", 4.0, 5000.0},
}};

inline ModelParams warped_params(double fs) {
    ModelParams p = fast_params();
    prewarp_fast_caps(p, fs);
    return p;
}

inline std::uint64_t samples(double seconds, double fs) { return static_cast<std::uint64_t>(std::lround(seconds * fs)); }

// Runs `step(x)` over settle and measurement and returns the harmonics of node OUT.
template <class Step, class Out>
Harmonics run_sine(const SineCase& c, double fs, Step step, Out out) {
    const std::uint64_t settle = samples(settle_seconds(c.frequency), fs);
    const std::uint64_t n = samples(measure_seconds(c.frequency), fs);
    std::vector<double> y;
    y.reserve(n);
    for (std::uint64_t k = 0; k < settle + n; ++k) {
        step(c.amplitude * std::sin(2.0 * std::numbers::pi * c.frequency * static_cast<double>(k) / fs));
        if (k >= settle) y.push_back(out());
    }
    return harmonics(y, c.frequency, fs);
}

inline Harmonics run_fast(const SineCase& c, double fs, std::uint64_t decim) {
    auto m = RtFastModel::build(fast_circuit(), warped_params(fs), 1.0 / fs, decim);
    if (!m) return {NAN, NAN};
    const std::uint64_t out = *m->engine.node_index("OUT");
    return run_sine(c, fs, [&](double x) { m->step_diff(x); }, [&] { return m->engine.x[out]; });
}

// The same board with the stage in three slow blocks of one block engine.
inline Harmonics run_seven_blocks(const SineCase& c, double fs) {
    auto e = BlockEngine::build(fast_circuit(), warped_params(fs), fast_blocks(), 1.0 / fs, 0.5, 1, false);
    if (!e) return {NAN, NAN};
    const std::uint64_t out = *e->node_index("OUT");
    return run_sine(c, fs, [&](double x) { e->step_differential(x); }, [&] { return e->x[out]; });
}

}  // namespace solver::rt_fast::test
