// The knob sheets and power sprite stored in the module.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vrk::gui {

struct EmbeddedPicture {
    std::string_view key;           // "level", "range", "fine", "de-sp", "mix", "power"
    std::string_view texture_name;  // "kuv-knob-level", ..., "kuv-power"
    std::span<const std::uint8_t> png;
};

// The five knob sheets in their order, then the power sprite.
std::span<const EmbeddedPicture> knob_pictures();

}  // namespace vrk::gui
