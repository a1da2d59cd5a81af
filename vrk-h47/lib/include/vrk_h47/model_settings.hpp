// What a modal equalizer core is computed for, and a request for one.
#pragma once

#include <array>
#include <cstdint>

#include "vrk_h47/engine_params.hpp"

namespace vrk_h47 {

// The 29 band gains in dB and the EQ ON switch of one side (the level is not part of it).
// Two settings are equal when every band compares equal as a float (a NaN equals nothing,
// −0.0 equals +0.0) and the switches are equal.
struct ModelSettings {
    std::array<float, kBands> bands{};
    bool eq_on = true;

    // The side's settings as the engine uses them: a band gain that is not a number
    // becomes 0 dB and every gain is held to −12 … +12, so that the fader law never
    // sees a NaN and equal settings are recognised as equal.
    static ModelSettings from_side(const SideSnapshot& side) noexcept;

    friend bool operator==(const ModelSettings& a, const ModelSettings& b) noexcept;
};

// Band gains compared pairwise as floats.
bool same_bands(const std::array<float, kBands>& a, const std::array<float, kBands>& b) noexcept;

// A request for a side's modal model: the model rate and the settings.
struct ModalRequest {
    double rate = 0.0;
    ModelSettings settings;

    // Same rate (as doubles) and equal settings.
    friend bool operator==(const ModalRequest& a, const ModalRequest& b) noexcept;
};

}  // namespace vrk_h47
