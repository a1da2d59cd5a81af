// Image helpers: PNG textures, the resized pair, the choice between them, centred text.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <imgui.h>

#include "gui_test_support.hpp"
#include "vrk-common/gui/png_codec.hpp"
#include "vrk-common/gui/unit_painter.hpp"

namespace vrk::gui {
namespace {

using testing::HeadlessGui;

std::vector<std::uint8_t> art(const char* name) {
    std::ifstream f(std::string(KUV_ART_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Walks the draw commands from the newest back and returns the texture of the last one that drew
// any elements, skipping empty commands; a list that drew nothing gives nullptr.
ImTextureID last_texture(const ImDrawList* dl) {
    for (int i = dl->CmdBuffer.Size - 1; i >= 0; --i)
        if (dl->CmdBuffer[i].ElemCount > 0) return dl->CmdBuffer[i].TextureId;
    return nullptr;
}

// Builds a uniform picture with every byte 200. The w * h * 4 size is computed in size_t, so large
// sizes cannot wrap in 32-bit arithmetic. The picture is then encoded as RGBA, giving test input
// that needs no art files.
std::vector<std::uint8_t> small_png(std::uint32_t w, std::uint32_t h) {
    RgbaImage im{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 200)};
    return *encode_png(im, PngColour::Rgba);
}

// The power-switch art is 128 x 256. The three junk bytes are not a PNG, so they give an invalid
// texture and exactly one log line, which begins with the texture's name.
TEST(LoadPngTexture, UploadsAtItsSizeAndLogsAPictureThatDoesNotDecode) {
    HeadlessGui gui;
    std::vector<std::string> logged;
    gui.context.set_log([&](std::string_view m) { logged.emplace_back(m); });
    const Texture t = load_png_texture(gui.context, "kuv-power", art("kuv-power.png"));
    EXPECT_TRUE(t.valid());
    EXPECT_EQ(t.width(), 128u);
    EXPECT_EQ(t.height(), 256u);
    const std::vector<std::uint8_t> junk = {1, 2, 3};
    const Texture bad = load_png_texture(gui.context, "vrkh47-led-l", junk);
    EXPECT_FALSE(bad.valid());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("vrkh47-led-l")) << logged[0];
}

// After the move there is still just one live texture, so moving hands over the upload rather than
// duplicating it. Leaving the scope brings the count back to zero, so the moved-from handle frees
// nothing twice.
TEST(LoadPngTexture, DroppingTheHandleFreesTheTexture) {
    HeadlessGui gui;
    {
        Texture t = load_png_texture(gui.context, "x", small_png(3, 2));
        Texture moved = std::move(t);
        EXPECT_EQ(gui.backend.live_textures(), 1);
    }
    EXPECT_EQ(gui.backend.live_textures(), 0);
}

TEST(LoadPngTextureResized, BackgroundBecomesTheSmallCopy) {
    HeadlessGui gui;
    // The background's full picture is 3945 x 658; asking for height 219 at unit 58.025 sets
    // small_scale to 219 / 58.025.
    const ScaledTexture t = load_png_texture_resized(gui.context, "bg", art("vrkh47-bg-l.png"), 58.025f, 219);
    EXPECT_EQ(t.full.width(), 3945u);
    EXPECT_EQ(t.full.height(), 658u);
    // trunc(219 * 3945 / 658 + 0.5) = trunc(1313.5): the aspect ratio decides the width here. (The
    // panel's own loader resizes its backgrounds to exactly 1315 x 219 instead.)
    EXPECT_EQ(t.small.width(), 1313u);
    EXPECT_EQ(t.small.height(), 219u);
    // The small copy takes the source name with "-s" appended.
    EXPECT_EQ(t.small.name(), "bg-s");
    EXPECT_FLOAT_EQ(t.small_scale, 219.0f / 58.025f);
}

TEST(LoadPngTextureResized, SameHeightCopiesAndZeroHeightGivesNoCopy) {
    HeadlessGui gui;
    // A target height equal to the source height still yields a second texture of the same size.
    // Its scale is 10 / 5 = 2.
    const ScaledTexture same = load_png_texture_resized(gui.context, "p", small_png(30, 10), 5.0f, 10);
    EXPECT_EQ(same.small.width(), 30u);
    EXPECT_EQ(same.small.height(), 10u);
    EXPECT_FLOAT_EQ(same.small_scale, 2.0f);
    // A target height of 0 makes no small copy and sets small_scale to 0, while the full texture
    // still loads.
    const ScaledTexture zero = load_png_texture_resized(gui.context, "p", small_png(30, 10), 5.0f, 0);
    EXPECT_TRUE(zero.full.valid());
    EXPECT_FALSE(zero.small.valid());
    EXPECT_EQ(zero.small_scale, 0.0f);
}

TEST(PaintBackgroundFit, SmallUpToFourPercentLargerThenFull) {
    HeadlessGui gui;
    const ScaledTexture t = load_png_texture_resized(gui.context, "p", small_png(40, 20), 10.0f, 10);  // scale 1.0
    struct Case { float unit; bool small; };
    for (const Case c : {Case{1.04f, true}, Case{0.5f, true}, Case{1.0401f, false}, Case{3.0f, false},
                         Case{std::numeric_limits<float>::quiet_NaN(), false}}) {
        // Each case gets its own frame, so the window's draw list holds only that case's drawing
        // when last_texture inspects it.
        gui.frame([&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            paint_background_fit(t, UnitPainter{dl, ImVec2(0, 0), c.unit}, 20, 10);
            EXPECT_EQ(last_texture(dl), c.small ? t.small.id() : t.full.id()) << c.unit;
        });
    }
    // Without a small copy even a tiny unit such as 0.01 falls back to the full texture.
    const ScaledTexture no_copy = load_png_texture_resized(gui.context, "p", small_png(40, 20), 10.0f, 0);
    gui.frame([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        paint_background_fit(no_copy, UnitPainter{dl, ImVec2(0, 0), 0.01f}, 20, 10);
        EXPECT_EQ(last_texture(dl), no_copy.full.id());
    });
}

// The painter origin is (100, 40) with 4 points per unit. The block centre of 20 units therefore
// maps to x = 100 + 4 * 20 = 180.
TEST(PaintCenteredText, BlockIsCentredOnThePoint) {
    HeadlessGui gui;
    gui.frame([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // The vertex count is recorded before painting so the scan measures only the vertices of
        // this text.
        const int before = dl->VtxBuffer.Size;
        const UnitPainter p{dl, ImVec2(100, 40), 4.0f};
        paint_centered_text(p, 20, 10, "EQ OFF — bypassed", 2.2f, Rgba{225, 225, 225, 255});
        ASSERT_GT(dl->VtxBuffer.Size, before);
        // The bounds start at opposite extremes so the first vertex sets both of them.
        float x0 = 1e9f, x1 = -1e9f;
        for (int i = before; i < dl->VtxBuffer.Size; ++i) {
            x0 = std::min(x0, dl->VtxBuffer[i].pos.x);
            x1 = std::max(x1, dl->VtxBuffer[i].pos.x);
        }
        EXPECT_NEAR((x0 + x1) / 2, 180.0f, 2.0f);  // ink is centred within a pixel or two of the block
    });
}

// Premultiplied channels are divided by alpha: 196 * 255 / 210 = 238 and 42 * 255 / 210 = 51.
// Opaque colours are unchanged and alpha 0 gives all zeros.
TEST(Colour, PremultipliedBecomesStraight) {
    EXPECT_EQ(to_straight(Rgba{196, 42, 42, 210}), IM_COL32(238, 51, 51, 210));
    EXPECT_EQ(to_straight(Rgba{23, 25, 27, 255}), IM_COL32(23, 25, 27, 255));
    EXPECT_EQ(to_straight(Rgba{0, 0, 0, 0}), IM_COL32(0, 0, 0, 0));
    EXPECT_EQ(to_straight(Rgba{255, 255, 255, 100}), IM_COL32(255, 255, 255, 100));  // out-of-range clamps
    // A stroke of width w is moved out or in by w / 2. Width 2 grows the 10..20 box to 9..21, and
    // width 1 shrinks its min to 10.5.
    const ImRect out = stroke_outside(ImVec2(10, 10), ImVec2(20, 20), 2.0f);
    EXPECT_EQ(out.Min.x, 9.0f);
    EXPECT_EQ(out.Max.y, 21.0f);
    const ImRect in = stroke_inside(ImVec2(10, 10), ImVec2(20, 20), 1.0f);
    EXPECT_EQ(in.Min.x, 10.5f);
    // Radii are rounded (2.5 becomes 3) and held within 0..255.
    EXPECT_EQ(corner_radius(2.5f), 3.0f);
    EXPECT_EQ(corner_radius(999.0f), 255.0f);
    EXPECT_EQ(corner_radius(-3.0f), 0.0f);
}

}  // namespace
}  // namespace vrk::gui
