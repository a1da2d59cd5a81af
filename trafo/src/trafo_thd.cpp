// Level and harmonic distortion of the transformer for one steady tone.
#include "trafo/trafo_thd.hpp"

#include <cmath>
#include <complex>
#include <numbers>

#include "trafo/trafo_state.hpp"

namespace trafo {

// Drives the model with a sine tuned to a whole number of samples per period, lets it settle, then
// correlates eight periods of output against harmonics 1 to 11. It returns each harmonic's
// amplitude, the fundamental's gain against the input peak in dB, and the root-sum-square of
// harmonics 2 to 11 relative to the fundamental.
std::expected<TrafoThd, std::string> trafo_thd(const TrafoModel& model, double r_source, double rms_volts,
                                               double frequency, double sample_rate, double settle_seconds) {
    // Whole samples per period; a tone with fewer than half a sample per period has none.
    const double ratio = sample_rate / frequency;
    // The negated comparisons also refuse NaN, since NaN fails every comparison; zero frequency
    // gives an infinite ratio and is refused too.
    if (!(ratio >= 0.5) || !(ratio < 1e9)) return std::unexpected("trafo_thd: perióda tónu nemá celú vzorku");
    const auto period = static_cast<std::uint64_t>(std::llround(ratio));
    // The tone is moved so that one period is exactly period samples. For example, 48000 / 90000 =
    // 0.53 rounds to 1, so the tone becomes 48000 Hz.
    const double tone = sample_rate / static_cast<double>(period);
    const double phase_step = 2.0 * std::numbers::pi * tone / sample_rate;
    const double peak = rms_volts * std::numbers::sqrt2;

    TrafoState state = make_trafo_state(model, 1.0 / sample_rate, std::max(r_source, 0.0));
    const double settle_samples = std::floor(settle_seconds * sample_rate);
    const std::uint64_t whole = settle_samples > 0.0 ? static_cast<std::uint64_t>(settle_samples) : 0;
    // Settling is rounded up to whole periods, at least one, so the record starts at phase zero.
    // For example, 1000 settle samples with a 96-sample period give 96 * 11 = 1056.
    const std::uint64_t settle = period * (whole / period + 1);
    std::uint64_t k = 0;
    for (; k < settle; ++k) trafo_step(state, peak * std::sin(static_cast<double>(k) * phase_step));

    // Harmonics below half the sample rate, correlated over 8 periods.
    int harmonics = 0;
    while (harmonics < 11 && static_cast<double>(harmonics + 1) * tone < sample_rate / 2.0) ++harmonics;
    // Index 0 is never written, and entries above harmonics stay zero.
    std::array<std::complex<double>, 12> sums{};
    const std::uint64_t record = 8 * period;
    for (std::uint64_t r = 0; r < record; ++r, ++k) {
        const double y = trafo_step(state, peak * std::sin(static_cast<double>(k) * phase_step)).v_out;
        for (int j = 1; j <= harmonics; ++j) {
            // Bin 8j of an eight-period record falls exactly on harmonic j, so no window is
            // needed.
            const double angle = -2.0 * std::numbers::pi * static_cast<double>(8 * j) * static_cast<double>(r) /
                                 static_cast<double>(record);
            sums[j] += y * std::polar(1.0, angle);
        }
    }
    TrafoThd result;
    // The factor 2 turns the one-sided correlation sum into a sine amplitude.
    for (int j = 1; j <= harmonics; ++j) result.harmonics[j] = 2.0 * std::abs(sums[j]) / static_cast<double>(record);
    // The floor keeps the logarithm and the ratios finite when the output is silent.
    const double fundamental = std::max(result.harmonics[1], 1e-300);
    result.gain_db = 20.0 * std::log10(fundamental / peak);
    double power = 0.0;
    // Harmonics above Nyquist were never summed and stay zero, so they add nothing.
    for (int j = 2; j <= 11; ++j) power += (result.harmonics[j] / fundamental) * (result.harmonics[j] / fundamental);
    result.distortion_percent = 100.0 * std::sqrt(power);
    return result;
}

}  // namespace trafo
