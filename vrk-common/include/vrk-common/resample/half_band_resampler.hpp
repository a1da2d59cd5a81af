// Conversion between the host rate and a rate 2 or 4 times higher or lower, with a fixed latency.
//
// Use: pick the variant with `for_ratio` (allocates once), then per host
// sample call `upsample` (0 to 4 samples at the other rate) and, after those
// samples were processed in place, `downsample` with the same buffer (one
// host sample back). The round trip delays the signal by `latency` host
// samples. `reset` silences every history; nothing allocates after creation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vrk-common/resample/half_band_filter.hpp"

namespace vrk {

class HalfBandResampler {
public:
    enum class Variant : std::uint8_t { None, Up2, Up4, Down2, Down4 };

    static constexpr std::size_t HOST_SIDE_N = 15;  // half length of the filter next to the slower rate
    static constexpr std::size_t FAST_SIDE_N = 6;   // half length of the outer filter of a 4× cascade
    static constexpr double KAISER_BETA = 8.0;

    // Model rate = host rate × factor / divisor (each 0 behaves as 1).
    // Equal: none; model faster by 2 or 4: up; model slower by 2: down 2×,
    // slower otherwise: down 4×. Other up ratios give none.
    static HalfBandResampler for_ratio(std::uint32_t factor, std::uint32_t divisor);
    // Up 2× for 2, up 4× for 4, none otherwise.
    static HalfBandResampler for_factor(std::uint32_t factor);

    Variant variant() const noexcept { return variant_; }

    // One host sample in; returns how many model-rate samples were written to `out`.
    std::size_t upsample(float x, std::array<float, 4>& out) noexcept;
    // One host sample out, from the model-rate samples that `upsample` gave for the same host sample.
    float downsample(const std::array<float, 4>& samples) noexcept;

    // Round-trip delay in host samples: 0, 2n, 2n + n', 4n + 1 or 8n + 4n' + 3.
    std::uint32_t latency() const noexcept;

    void reset() noexcept;

private:
    explicit HalfBandResampler(Variant variant);

    Variant variant_;
    std::optional<HalfBandFilter> first_;   // n = 15, next to the slower of host and model rate
    std::optional<HalfBandFilter> second_;  // n' = 6, the 4× cascade's stage next to the faster rate
    // Down variants only.
    std::array<float, 4> collected_{};  // host samples waiting for the next model sample
    std::size_t collected_count_ = 0;
    bool produced_ = false;             // the last host sample completed a model sample
    std::array<float, 4> pending_{};    // host-rate outputs of the last model sample
    std::size_t pending_index_ = 0;
};

}  // namespace vrk
