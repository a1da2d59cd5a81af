// Settings capture and comparison.
#include "vrk_h47/model_settings.hpp"

#include <algorithm>
#include <cmath>

namespace vrk_h47 {

const SideSnapshot& channel_side(const EngineParams& p, std::size_t index) noexcept {
    // Outside Stereo mode, index 1 also reads the left side, so both channels share one snapshot.
    if (index == 0 || p.mode != StereoMode::Stereo) return p.left;
    return p.right;
}

std::uint8_t oversampling_factor(std::int32_t os) noexcept {
    constexpr std::uint8_t factors[] = {1, 2, 4};
    // Out-of-range values are clamped: −1 gives 1, 7 gives 4.
    return factors[std::clamp(os, 0, 2)];
}

ModelSettings ModelSettings::from_side(const SideSnapshot& side) noexcept {
    ModelSettings s;
    for (std::size_t i = 0; i < kBands; ++i) {
        const float g = side.bands[i];
        // NaN gains become 0 dB, all others are held to ±12 dB.
        s.bands[i] = std::isnan(g) ? 0.0f : std::clamp(g, -12.0f, 12.0f);
    }
    s.eq_on = side.eq_on;
    return s;
}

bool same_bands(const std::array<float, kBands>& a, const std::array<float, kBands>& b) noexcept {
    for (std::size_t i = 0; i < kBands; ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

bool operator==(const ModelSettings& a, const ModelSettings& b) noexcept {
    return same_bands(a.bands, b.bands) && a.eq_on == b.eq_on;
}

// Rates are compared exactly, so any differing rate makes a new request.
bool operator==(const ModalRequest& a, const ModalRequest& b) noexcept {
    return a.rate == b.rate && a.settings == b.settings;
}

}  // namespace vrk_h47
