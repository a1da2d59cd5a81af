// The renderer's measurements: the default test signal (one sine at every band centre), and
// the gain at a frequency between an input and an output signal.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace vrk_h47::render {

// The 29 band centres in Hz, 31.5 Hz first.
std::span<const double> band_centres();

// A sum of sines, one per band centre below 0.45 × rate, each at `amplitude`, with phases that
// keep the peak low; 20 ms fades at both ends.
std::vector<float> multitone(double rate, std::size_t frames, double amplitude);

// |Y(f)| / |X(f)| over a Hann window on [from, from + count) of both signals; none when the
// input holds too little of the frequency to tell (below 1e-6 of its RMS, or silent).
std::optional<double> gain_at(std::span<const float> input, std::span<const float> output, double freq,
                              double rate, std::size_t from, std::size_t count);

// Peak and RMS over a signal (0 for an empty one).
double peak_of(std::span<const float> x);
double rms_of(std::span<const float> x);

}  // namespace vrk_h47::render
