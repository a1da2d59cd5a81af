// The product family's fonts: "roundo" first in the proportional family, "teko" and "teko-semi"
// as families of their own, each followed by the toolkit's default fonts.
#pragma once

#include <string_view>

#include "vrk-common/gui/font_definitions.hpp"

namespace vrk::gui {

class GuiContext;

inline constexpr std::string_view ROUNDO = "roundo";
inline constexpr std::string_view TEKO = "teko";
inline constexpr std::string_view TEKO_SEMI = "teko-semi";

// The definitions install_fonts gives: built from the toolkit's defaults every time, so calling it
// again yields the same result.
FontDefinitions family_font_definitions();

// Makes the three fonts available from the next frame on.
void install_fonts(GuiContext& context);

}  // namespace vrk::gui
