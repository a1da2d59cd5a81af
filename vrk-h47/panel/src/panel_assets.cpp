// The panel's textures, made once per GUI context.
#include "vrk-h47/panel/panel_assets.hpp"

#include <string>

#include "vrk-common/gui/gui_context.hpp"
#include "vrk-common/gui/lanczos.hpp"
#include "vrk-common/gui/png_codec.hpp"
#include "vrk-common/gui/unit_painter.hpp"
#include "vrk-h47/panel/embedded_panel.hpp"

namespace vrk::panel {
namespace {

// A null id from the backend means the upload failed. The name is logged and a default Texture is
// returned. Otherwise the texture is wrapped together with its backend, pixel size and name.
gui::Texture upload(gui::GuiContext& context, const std::string& name, const gui::RgbaImage& image) {
    ImTextureID id = context.backend().upload_texture(image, name);
    if (id == nullptr) {
        context.log("textúra sa nedá nahrať: " + name);
        return {};
    }
    return gui::Texture(context.backend(), id, image.width, image.height, name);
}

// The texture names carry the side letter, so the two sides' uploads have distinct names, for
// example "vrkh47-bg-l" and "vrkh47-bg-r".
SideAssets load_side(gui::GuiContext& context, Side side) {
    const std::string s = side == Side::Left ? "l" : "r";
    const SidePictures pics = side_pictures(side);
    SideAssets a;
    {
        // The decoded pictures (about 10 MB each) are freed at the end of this block.
        const auto full = gui::decode_png(pics.background);
        // If decoding fails, neither background texture is made: both stay default and are drawn
        // as nothing. The decoder's error text is logged.
        if (full) {
            // The small copy is exactly a third of the full 3945 x 658 picture in each direction,
            // and it is resized from the decoded pixels rather than from the uploaded texture.
            const gui::RgbaImage small =
                gui::resize_lanczos3(*full, SMALL_BACKGROUND_WIDTH, SMALL_BACKGROUND_HEIGHT);
            a.background_full = upload(context, "vrkh47-bg-" + s, *full);
            a.background_small = upload(context, "vrkh47-bg-s-" + s, small);
        } else {
            context.log("bg.png: " + full.error());
        }
    }
    a.eq_off_image = gui::load_png_texture(context, "vrkh47-byp-off-" + s, pics.eq_off);
    a.eq_on_image = gui::load_png_texture(context, "vrkh47-byp-on-" + s, pics.eq_on);
    a.power_on_image = gui::load_png_texture(context, "vrkh47-link-on-" + s, pics.power_on);
    a.power_off_image = gui::load_png_texture(context, "vrkh47-link-off-" + s, pics.power_off);
    a.clip_image = gui::load_png_texture(context, "vrkh47-led-" + s, pics.clip);
    // The geometry is copied from the constexpr tables, so the drawing code reads pictures and
    // rectangles from a single SideAssets.
    const SideLayout& l = layout_of(side);
    a.layout = l.rows;
    a.eq_rect = l.eq_rect;
    a.clip_centre = l.clip_centre;
    a.power_rect = l.power_rect;
    a.logo_rect = l.logo_rect;
    return a;
}

}  // namespace

PanelAssets load_panel_textures(gui::GuiContext& context) {
    // The elements of a braced initializer list are evaluated left to right, so the left side's
    // textures are always loaded and logged before the right side's.
    PanelAssets assets{load_side(context, Side::Left), load_side(context, Side::Right)};
    return assets;
}

// The threshold is 1.04 x 1315 / 348. For example, 2 pixels per point x 2 points per unit gives 4
// > 3.93, so the full picture is chosen. At 1 x 3.5 = 3.5, the small copy is used.
bool use_full_background(float pixels_per_point, float unit) { return pixels_per_point * unit > 3.929885f; }

}  // namespace vrk::panel
