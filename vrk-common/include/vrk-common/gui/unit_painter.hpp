// Painting on a surface laid out in its own units, and the image and text helpers around it.
//
// A point (x, y) in units lies at origin + unit * (x, y) in the window; a length l is unit * l points.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "vrk-common/gui/colour.hpp"
#include "vrk-common/gui/texture.hpp"

namespace vrk::gui {

class GuiContext;

struct UnitPainter {
    ImDrawList* painter = nullptr;
    ImVec2 origin{0, 0};
    float unit = 1.0f;

    ImVec2 at(float x, float y) const { return ImVec2(origin.x + unit * x, origin.y + unit * y); }
    float len(float l) const { return unit * l; }
};

struct ScaledTexture {
    Texture full;
    Texture small;
    float small_scale = 0.0f;  // the copy's pixels per surface unit
};

// A text styled for the About window: the family is "teko-semi" or "teko".
struct StyledText {
    std::string text;
    std::string_view family;
    float size = 0.0f;  // points
    Rgba colour{0, 0, 0, 0};
};

// Decodes a PNG and uploads it (linear filtering, clamp to edge, no mipmaps). A picture that does
// not decode is logged with its name through the context and gives an invalid texture.
Texture load_png_texture(GuiContext& context, std::string_view name, std::span<const std::uint8_t> png);

// The picture at its size (`full`, under `name`) and a Lanczos-3 copy `target_height` pixels high
// (`small`, under "<name>-s"), the aspect ratio kept. A target height of 0 gives no copy (an invalid
// `small`) and a `small_scale` of 0, so `paint_background_fit` always uses `full`.
ScaledTexture load_png_texture_resized(GuiContext& context, std::string_view name, std::span<const std::uint8_t> png,
                                       float surface_height_units, std::uint32_t target_height);

// Paints `small` while the surface is drawn at most 4 % larger than the copy's own pixels, else `full`.
void paint_background_fit(const ScaledTexture& texture, const UnitPainter& p, float width_units, float height_units);

// One line of text in the proportional family, centred on the unit point (x, y).
void paint_centered_text(const UnitPainter& p, float x, float y, std::string_view text, float size_units, Rgba colour);

StyledText about_text(std::string_view text, float size_points, bool semi, Rgba colour);

// Draws a texture over a window rectangle with white tint.
void paint_image(ImDrawList* painter, const Texture& texture, ImVec2 min, ImVec2 max, ImVec2 uv0 = ImVec2(0, 0),
                 ImVec2 uv1 = ImVec2(1, 1));

}  // namespace vrk::gui
