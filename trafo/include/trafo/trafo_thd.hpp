// Level and harmonic distortion of the transformer for one steady tone (a measurement aid).
#pragma once

#include <array>
#include <expected>
#include <string>

#include "trafo/trafo_model.hpp"

namespace trafo {

struct TrafoThd {
    std::array<double, 12> harmonics{};  // [0] unused, [j] = amplitude of harmonic j [V]
    double gain_db = 0.0;                // fundamental out / in
    double distortion_percent = 0.0;     // harmonics 2 … 11 against the fundamental
};

// Drives a fresh state (source resistance `r_source`) with a sine of
// `rms_volts` at `frequency` Hz, rounded to a whole number of samples per
// period at `sample_rate`, lets it settle for at least `settle_seconds`
// (whole periods) and analyses the next 8 periods. A tone with less than
// half a sample per period gives an error text.
std::expected<TrafoThd, std::string> trafo_thd(const TrafoModel& model, double r_source, double rms_volts,
                                               double frequency, double sample_rate, double settle_seconds);

}  // namespace trafo
