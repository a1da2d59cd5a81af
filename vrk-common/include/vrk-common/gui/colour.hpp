// Colours and stroke placement for the GUI toolkit.
//
// The editors' colour tables hold RGBA bytes with premultiplied alpha (alpha 255 means plain RGB);
// the toolkit blends straight alpha. `to_straight` converts one into the other in one place.
// The toolkit centres a stroke on its path, so an outline meant to lie wholly inside or outside a
// rectangle is drawn on a rectangle moved in or out by half the stroke width.
#pragma once

#include <cstdint>

#include <imgui.h>
#include <imgui_internal.h>

namespace vrk::gui {

struct Rgba {
    std::uint8_t r, g, b, a;
};

// Premultiplied RGBA bytes to the toolkit's straight-alpha colour.
ImU32 to_straight(Rgba premultiplied);

// Straight RGBA given as such (for the few colours stated unmultiplied).
constexpr ImU32 from_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return IM_COL32(r, g, b, a);
}

// The path on which a stroke of `width` lies wholly outside (or inside) the rectangle [min, max].
ImRect stroke_outside(ImVec2 min, ImVec2 max, float width);
ImRect stroke_inside(ImVec2 min, ImVec2 max, float width);

// round(x) with halves away from zero, clamped to 0..255: the corner radii of the panel.
float corner_radius(float x);

}  // namespace vrk::gui
