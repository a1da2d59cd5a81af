// Painting on a surface laid out in its own units, and the image and text helpers around it.
#include "vrk-common/gui/unit_painter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vrk-common/gui/fonts.hpp"
#include "vrk-common/gui/gui_context.hpp"
#include "vrk-common/gui/lanczos.hpp"
#include "vrk-common/gui/png_codec.hpp"

namespace vrk::gui {
namespace {

Texture upload(GuiContext& context, std::string_view name, const RgbaImage& image) {
    ImTextureID id = context.backend().upload_texture(image, name);
    // The backend signals a failed upload with a null id; the name is logged and an empty Texture
    // is returned instead.
    if (id == nullptr) {
        context.log(std::string("textúra sa nedá nahrať: ") + std::string(name));
        return Texture{};
    }
    return Texture(context.backend(), id, image.width, image.height, std::string(name));
}

}  // namespace

Texture load_png_texture(GuiContext& context, std::string_view name, std::span<const std::uint8_t> png) {
    const auto image = decode_png(png);
    if (!image) {
        context.log(std::string(name) + ": " + image.error());
        return Texture{};
    }
    return upload(context, name, *image);
}

ScaledTexture load_png_texture_resized(GuiContext& context, std::string_view name, std::span<const std::uint8_t> png,
                                       float surface_height_units, std::uint32_t target_height) {
    ScaledTexture out;
    const auto image = decode_png(png);
    if (!image) {
        context.log(std::string(name) + ": " + image.error());
        return out;
    }
    out.full = upload(context, name, *image);
    if (target_height == 0) return out;  // no copy: nothing is small enough to stand in
    // The small copy keeps the aspect ratio, with the width rounded half up: a 1200x800 image with
    // target_height 400 gives 400*1200/800 = 600, plus 0.5, truncated to 600.
    const float wf = std::trunc(static_cast<float>(target_height) * static_cast<float>(image->width) /
                                static_cast<float>(image->height) + 0.5f);
    const auto w = static_cast<std::uint32_t>(std::clamp(wf, 0.0f, 4294967295.0f));
    const std::string small_name = std::string(name) + "-s";
    // A width that rounds to 0 leaves out the small copy.
    if (w == 0) return out;
    // At the same size the decoded image is uploaded again under the small name, without
    // resampling.
    if (target_height == image->height && w == image->width)
        out.small = upload(context, small_name, *image);
    else
        out.small = upload(context, small_name, resize_lanczos3(*image, w, target_height));
    // small_scale is the unit size, in pixels, at which the small copy is drawn at its own size: a
    // target of 400 over 500 surface units gives 0.8.
    out.small_scale = static_cast<float>(target_height) / surface_height_units;
    return out;
}

void paint_image(ImDrawList* painter, const Texture& texture, ImVec2 min, ImVec2 max, ImVec2 uv0, ImVec2 uv1) {
    if (painter == nullptr || !texture.valid()) return;
    painter->AddImage(texture.id(), min, max, uv0, uv1, IM_COL32_WHITE);
}

void paint_background_fit(const ScaledTexture& t, const UnitPainter& p, float width_units, float height_units) {
    // The small copy is used up to 4% above its own scale: with small_scale 0.8, a unit of 0.832
    // or less draws it and anything larger draws the full image.
    const bool use_small = t.small.valid() && p.unit <= 1.04f * t.small_scale;  // NaN compares false: full
    paint_image(p.painter, use_small ? t.small : t.full, p.origin, p.at(width_units, height_units));
}

void paint_centered_text(const UnitPainter& p, float x, float y, std::string_view text, float size_units, Rgba colour) {
    GuiContext* context = GuiContext::current();
    if (p.painter == nullptr || context == nullptr) return;
    const float size = p.unit * size_units;
    ImFont* font = context->font(PROPORTIONAL, size);
    // Nothing is drawn without a font, or when the pixel size (unit times size_units) is zero,
    // negative or NaN, all of which fail size > 0.
    if (font == nullptr || !(size > 0)) return;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // The block is measured without wrapping and centred on the unit point (x, y) by half its
    // width and height.
    const ImVec2 block = font->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, begin, end);
    const ImVec2 c = p.at(x, y);
    p.painter->AddText(font, size, ImVec2(c.x - block.x / 2, c.y - block.y / 2), to_straight(colour), begin, end);
}

StyledText about_text(std::string_view text, float size_points, bool semi, Rgba colour) {
    return StyledText{std::string(text), semi ? TEKO_SEMI : TEKO, size_points, colour};
}

}  // namespace vrk::gui
