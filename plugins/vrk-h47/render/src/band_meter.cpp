/*
 * Provides the renderer's test signal and its gain measurement. multitone sums one sine per band
 * centre below 0.45 × rate and fades the ends. gain_at runs a Hann-windowed single-frequency DFT,
 * computed by bin, over the same window of input and output and divides the magnitudes; rms_of
 * supplies the input level that decides whether the result means anything.
 */
#include "band_meter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace vrk_h47::render {
namespace {

constexpr std::array<double, 29> kCentres = {31.5,   40.0,   50.0,   63.0,   80.0,    100.0,   125.0,  160.0,
                                             200.0,  250.0,  315.0,  400.0,  500.0,   630.0,   800.0,  1000.0,
                                             1250.0, 1600.0, 2000.0, 2500.0, 3150.0,  4000.0,  5000.0, 6300.0,
                                             8000.0, 10000.0, 12500.0, 16000.0, 20000.0};

// Hann-windowed DFT bin at freq (any frequency, not only bin centres).
std::complex<double> bin(std::span<const float> x, double freq, double rate, std::size_t from, std::size_t count) {
  std::complex<double> acc = 0.0;
  // Phase advance per sample in radians, e.g. 1000 Hz at 48000 Hz gives about 0.1309.
  const double w = 2.0 * M_PI * freq / rate;
  const std::complex<double> step = std::polar(1.0, -w);
  // A phasor rotated by step each sample replaces a polar call per sample.
  std::complex<double> rot = 1.0;
  for (std::size_t k = 0; k < count; ++k) {
    // Periodic Hann: the denominator is count, not count − 1.
    const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(k) / static_cast<double>(count));
    acc += hann * static_cast<double>(x[from + k]) * rot;
    rot *= step;
    // Every 1024 samples the phasor is set from the exact angle, so rounding from repeated
    // multiplication cannot build up.
    if ((k & 1023u) == 1023u) rot = std::polar(1.0, -w * static_cast<double>(k + 1));  // no drift
  }
  return acc;
}

}  // namespace

std::span<const double> band_centres() { return kCentres; }

std::vector<float> multitone(double rate, std::size_t frames, double amplitude) {
  std::vector<double> sum(frames, 0.0);
  std::size_t i = 0;
  for (double f : kCentres) {
    // At 44100 Hz the limit is 19845 Hz, so 20000 Hz is left out; i counts only kept tones, while
    // the phase denominator stays at 29.
    if (f >= 0.45 * rate) continue;
    // Quadratic (Schroeder) phases keep the crest factor of the sum low.
    const double phase = M_PI * static_cast<double>(i * i) / static_cast<double>(kCentres.size());
    ++i;
    const double w = 2.0 * M_PI * f / rate;
    for (std::size_t k = 0; k < frames; ++k) sum[k] += amplitude * std::sin(w * static_cast<double>(k) + phase);
  }
  // 20 ms is 960 samples at 48 kHz, but never more than half the signal, so short signals still
  // fade; 0 or 1 frames give no fade.
  const auto ramp = std::min<std::size_t>(static_cast<std::size_t>(0.02 * rate), frames / 2);
  std::vector<float> out(frames);
  for (std::size_t k = 0; k < frames; ++k) {
    double g = 1.0;
    if (ramp > 0 && k < ramp) g = static_cast<double>(k) / static_cast<double>(ramp);
    // Where both ramps apply, the end ramp wins, and the last sample always gets gain 0.
    if (ramp > 0 && frames - 1 - k < ramp) g = static_cast<double>(frames - 1 - k) / static_cast<double>(ramp);
    out[k] = static_cast<float>(sum[k] * g);
  }
  return out;
}

std::optional<double> gain_at(std::span<const float> input, std::span<const float> output, double freq,
                              double rate, std::size_t from, std::size_t count) {
  // The negated comparison also rejects a NaN frequency; windows must lie inside both signals.
  if (count == 0 || from + count > input.size() || from + count > output.size() || !(freq < 0.5 * rate)) {
    return std::nullopt;
  }
  const double x = std::abs(bin(input, freq, rate, from, count));
  const double rms = rms_of(input.subspan(from, count));
  // A sine of amplitude a gives |X| = a·count/4 under the Hann window.
  const double amplitude = 4.0 * x / static_cast<double>(count);
  // A silent input has RMS 0 and yields none, which also avoids dividing by a near-zero x.
  if (!(rms > 0.0) || amplitude < 1e-6 * rms) return std::nullopt;
  // Only magnitudes are compared, so a delay between input and output leaves the result unchanged
  // while both windows hold the steady tone.
  return std::abs(bin(output, freq, rate, from, count)) / x;
}

double peak_of(std::span<const float> x) {
  double p = 0.0;
  for (float v : x) p = std::max(p, static_cast<double>(std::fabs(v)));
  return p;
}

double rms_of(std::span<const float> x) {
  if (x.empty()) return 0.0;
  double s = 0.0;
  for (float v : x) s += static_cast<double>(v) * static_cast<double>(v);
  return std::sqrt(s / static_cast<double>(x.size()));
}

}  // namespace vrk_h47::render
