// The panel pictures stored in the module, per side.
#pragma once

#include <cstdint>
#include <span>

#include "vrk-h47/panel/panel_layout.hpp"

namespace vrk::panel {

struct SidePictures {
    std::span<const std::uint8_t> background, eq_off, eq_on, power_on, power_off, clip;
};

SidePictures side_pictures(Side side);

}  // namespace vrk::panel
