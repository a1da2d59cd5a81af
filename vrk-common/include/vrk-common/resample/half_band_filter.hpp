// One Kaiser-windowed half-band FIR stage that changes the rate by 2, either way.
//
// Use: build with the half length n and the window's beta (allocates the
// rings once), then call `interpolate` (one slow sample in, two fast out) or
// `decimate` (two fast samples in, one slow out) per sample; `clear` zeroes
// the history. The filter is symmetric with centre tap 0.5 and zero even
// taps, so only the outer half of the 2n odd taps is kept.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace vrk {

class HalfBandFilter {
public:
    HalfBandFilter(std::size_t n, double beta);

    void clear() noexcept;

    // Two output samples in time order for one input sample; the first is the input n samples old.
    std::array<float, 2> interpolate(float x) noexcept;

    // One output sample for two consecutive input samples, `a` the earlier.
    float decimate(float a, float b) noexcept;

    std::size_t n() const noexcept { return n_; }
    // The outer half of the odd taps, outermost first.
    std::span<const float> taps() const noexcept { return taps_; }

private:
    // A ring of `length` entries stored twice over, so the `length` newest
    // entries are always contiguous from the write position.
    struct Ring {
        std::vector<float> data;
        std::size_t length = 0;
        std::size_t pos = 0;  // newest entry; moves backwards
        explicit Ring(std::size_t len) : data(2 * len, 0.0f), length(len) {}
        void push(float x) noexcept {
            pos = (pos == 0 ? length : pos) - 1;
            data[pos] = x;
            data[pos + length] = x;
        }
        // The entry `age` steps old (0 = newest), age < length.
        const float* from_newest() const noexcept { return data.data() + pos; }
        void clear() noexcept;
    };

    std::size_t n_;
    std::vector<float> taps_;
    Ring up_;    // 2n: interpolation history
    Ring even_;  // n + 1: decimation, even phase
    Ring odd_;   // 2n + 1: decimation, odd phase
};

// One decimation step of `filter` (`a` the earlier of the two fast samples).
inline float half_band_decimate(HalfBandFilter& filter, float a, float b) noexcept { return filter.decimate(a, b); }

}  // namespace vrk
