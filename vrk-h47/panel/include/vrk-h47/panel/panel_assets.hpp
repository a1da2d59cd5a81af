// The panel's textures, made once per GUI context, bundled per side with that side's layout.
#pragma once

#include "vrk-common/gui/texture.hpp"
#include "vrk-h47/panel/panel_layout.hpp"

namespace vrk::gui {
class GuiContext;
}

namespace vrk::panel {

struct SideAssets {
    gui::Texture background_full;   // 3945 x 658
    gui::Texture background_small;  // 1315 x 219, Lanczos-3 copy of the full one
    gui::Texture eq_off_image;      // 113 x 96
    gui::Texture eq_on_image;
    gui::Texture power_on_image;    // 71 x 46
    gui::Texture power_off_image;
    gui::Texture clip_image;        // 102 x 102, with transparency
    std::array<PanelRow, ROW_COUNT> layout;
    PanelRect eq_rect;
    PanelPoint clip_centre;
    PanelRect power_rect;
    PanelRect logo_rect;
};

struct PanelAssets {
    SideAssets left_side;
    SideAssets right_side;
};

inline constexpr std::uint32_t SMALL_BACKGROUND_WIDTH = 1315;
inline constexpr std::uint32_t SMALL_BACKGROUND_HEIGHT = 219;

// Decodes, resizes and uploads all fourteen textures: left side first, then right. A picture that
// does not decode is logged through the context and leaves its texture invalid (drawn as nothing).
PanelAssets load_panel_textures(gui::GuiContext& context);

// The full background is drawn once the panel is more than 4 % larger than the small copy's pixels:
// pixels per point x points per unit above 1.04 x 1315 / 348.
bool use_full_background(float pixels_per_point, float unit);

}  // namespace vrk::panel
