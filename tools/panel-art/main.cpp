// Paints the editor's pictures (both plates, their switch cut-outs, the clip light, the knob sheets
// and the power sprite) and writes them as PNG files into one folder. Deterministic: the same
// fonts give the same bytes on every run.
//
// Usage: panel-art <out-dir> <label font> <bold font> <semi-bold font>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "canvas.hpp"
#include "knobs.hpp"
#include "plate.hpp"
#include "vrk-common/gui/png_codec.hpp"

namespace {

using vrk::gui::PngColour;
using vrk::panel::Side;

// Encodes first, writes to name.tmp and renames it to the final name only after the write
// succeeds, so a failed write leaves no truncated file under that name; on failure it prints the
// cause and returns false.
bool write(const std::filesystem::path& dir, const std::string& name, const vrk::gui::RgbaImage& image, PngColour colour) {
    const auto png = vrk::gui::encode_png(image, colour);
    if (!png) {
        std::fprintf(stderr, "panel-art: %s: %s\n", name.c_str(), png.error().c_str());
        return false;
    }
    const auto tmp = dir / (name + ".tmp");
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
        if (!f) {
            std::fprintf(stderr, "panel-art: cannot write %s\n", tmp.c_str());
            return false;
        }
    }
    std::filesystem::rename(tmp, dir / name);
    return true;
}

// A cut-out of the scene: `width` x `height` pixels from the unit point (x, y).
vrk::gui::RgbaImage cut(Side side, art::SceneState state, art::Fonts& fonts, float x, float y, int width, int height) {
    // The canvas origin is the unit point rounded to whole pixels, e.g. x = 10 units gives 113.36,
    // so origin 113; paint_side paints the whole scene and the canvas keeps only this window.
    art::Canvas c(static_cast<int>(std::lround(x * art::PX_PER_UNIT)), static_cast<int>(std::lround(y * art::PX_PER_UNIT)),
                  width, height);
    art::paint_side(c, side, state, fonts);
    return c.to_image();
}

bool paint_side_files(const std::filesystem::path& dir, Side side, art::Fonts& fonts) {
    // One-letter side tag used in every file name of this side.
    const char* s = side == Side::Left ? "l" : "r";
    const auto& l = vrk::panel::layout_of(side);
    const int w = static_cast<int>(std::lround(vrk::panel::PANEL_WIDTH * art::PX_PER_UNIT));    // 3945
    const int h = static_cast<int>(std::lround(vrk::panel::PANEL_HEIGHT * art::PX_PER_UNIT));   // 658
    art::Canvas plate(0, 0, w, h);
    // The full plate is painted in the default state, EQ off and power off.
    art::paint_side(plate, side, {}, fonts);
    bool ok = write(dir, std::string("vrkh47-bg-") + s + ".png", plate.to_image(), PngColour::Rgb);
    const auto& r = l.eq_rect;
    // The EQ button cut-out in both states, with margins of 0.5 units left and 1.4 units above the
    // button's rect; {on, false} sets eq_on and leaves power off.
    for (const bool on : {false, true})
        ok &= write(dir, std::string("vrkh47-byp-") + (on ? "on-" : "off-") + s + ".png",
                    cut(side, {on, false}, fonts, r.x - 0.5f, r.y - 1.4f, 113, 96), PngColour::Rgb);
    const auto& p = l.power_rect;
    // The power switch cut-out in both states; {false, on} sets power_on and leaves the EQ off.
    for (const bool on : {false, true})
        ok &= write(dir, std::string("vrkh47-link-") + (on ? "on-" : "off-") + s + ".png",
                    cut(side, {false, on}, fonts, p.x - 0.8f, p.y - 0.8f, 71, 46), PngColour::Rgb);
    // The clip light does not depend on the side; the same picture is written under each side's
    // name.
    ok &= write(dir, std::string("vrkh47-led-") + s + ".png", art::paint_clip_light(), PngColour::Rgba);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means wrong usage, 1 a font that fails to load or a failed write.
    if (argc != 5) {
        std::fprintf(stderr, "usage: panel-art <out-dir> <label font> <bold font> <semi-bold font>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    art::TextFace label(argv[2]), bold(argv[3]), semi(argv[4]);
    if (!label.ok() || !bold.ok() || !semi.ok()) {
        std::fprintf(stderr, "panel-art: a font does not load\n");
        return 1;
    }
    art::Fonts fonts{label, bold, semi};
    // && skips everything after the first failure: if the left side fails, the right side and all
    // later files are not written.
    bool ok = paint_side_files(dir, Side::Left, fonts) && paint_side_files(dir, Side::Right, fonts);
    for (const char* style : {"level", "range", "fine", "de-sp", "mix"}) {
        // The "de-sp" style is written as "desp" in the file name, while paint_knob_sheet still
        // receives the hyphenated style name.
        std::string file = std::string("kuv-knob-") + (std::string(style) == "de-sp" ? "desp" : style) + ".png";
        ok = ok && write(dir, file, art::paint_knob_sheet(style), PngColour::Rgba);
    }
    ok = ok && write(dir, "kuv-power.png", art::paint_power_sprite(), PngColour::Rgba);
    return ok ? 0 : 1;
}
