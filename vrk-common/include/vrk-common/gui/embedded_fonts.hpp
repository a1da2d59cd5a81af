// The font files stored in the module (OFL 1.1 and the DejaVu licence; texts ship beside the module).
#pragma once

#include <cstdint>
#include <span>

namespace vrk::gui {

std::span<const std::uint8_t> roundo_bytes();     // Dosis Medium, CFF OpenType
std::span<const std::uint8_t> teko_bytes();       // Yanone Kaffeesatz Bold, CFF OpenType
std::span<const std::uint8_t> teko_semi_bytes();  // Yanone Kaffeesatz SemiBold, CFF OpenType
std::span<const std::uint8_t> dejavu_sans_bytes();  // DejaVu Sans, the fallback of every family

}  // namespace vrk::gui
