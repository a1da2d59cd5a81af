// Panel textures: all fourteen pictures decode and load with their names and sizes, again after a
// reopening; the layout travels with them; which background is drawn.
#include <gtest/gtest.h>

#include "vrk-common/gui/gui_context.hpp"
#include "vrk-common/gui/png_codec.hpp"
#include "vrk-h47/panel/embedded_panel.hpp"
#include "vrk-h47/panel/panel_assets.hpp"

namespace vrk::panel {
namespace {

class NoUrls final : public gui::UrlOpener {
public:
    bool open(std::string_view) override { return true; }
};

// The texture name is streamed into the size and validity failures, so a failing check says which
// of the fourteen pictures it was.
void expect_texture(const gui::Texture& t, const std::string& name, std::uint32_t w, std::uint32_t h) {
    EXPECT_TRUE(t.valid()) << name;
    EXPECT_EQ(t.name(), name);
    EXPECT_EQ(t.width(), w) << name;
    EXPECT_EQ(t.height(), h) << name;
}

// Seven textures per side, with the side letter as the name's suffix, so two sides make the
// fourteen counted below. The full background is three times the small one in each direction: 3945
// x 658 against 1315 x 219.
void expect_side(const SideAssets& a, const std::string& s) {
    expect_texture(a.background_full, "vrkh47-bg-" + s, 3945, 658);
    expect_texture(a.background_small, "vrkh47-bg-s-" + s, 1315, 219);
    expect_texture(a.eq_off_image, "vrkh47-byp-off-" + s, 113, 96);
    expect_texture(a.eq_on_image, "vrkh47-byp-on-" + s, 113, 96);
    expect_texture(a.power_on_image, "vrkh47-link-on-" + s, 71, 46);
    expect_texture(a.power_off_image, "vrkh47-link-off-" + s, 71, 46);
    expect_texture(a.clip_image, "vrkh47-led-" + s, 102, 102);
}

// Two passes share one backend but each builds its own GuiContext, so the second load runs after
// the first context and its assets have been destroyed.
TEST(PanelTextures, AllFourteenLoadAndLoadAgainAfterReopening) {
    gui::HeadlessBackend backend;
    NoUrls urls;
    std::vector<std::string> logged;
    for (int opening = 0; opening < 2; ++opening) {
        gui::GuiContext context(backend, urls);
        context.set_log([&](std::string_view m) { logged.emplace_back(m); });
        const PanelAssets assets = load_panel_textures(context);
        expect_side(assets.left_side, "l");
        expect_side(assets.right_side, "r");
        // Fourteen on the second pass, not twenty-eight, shows the first pass's textures were
        // released before the second load.
        EXPECT_EQ(backend.live_textures(), 14);
        EXPECT_EQ(assets.left_side.layout[0].id, "band_29");
        EXPECT_EQ(assets.right_side.layout[0].id, "level");
        EXPECT_FLOAT_EQ(assets.left_side.eq_rect.x, 309.5f);
        EXPECT_FLOAT_EQ(assets.right_side.clip_centre.x, 34.0f);
        EXPECT_FLOAT_EQ(assets.right_side.power_rect.x, 300.565f);
        EXPECT_FLOAT_EQ(assets.left_side.logo_rect.w, 29.166f);
    }
    EXPECT_EQ(backend.live_textures(), 0);  // dropping the pair freed them
    // Every upload over both passes is counted: 14 per pass times 2 passes.
    EXPECT_EQ(backend.uploads(), 28);
    // Nothing reached the log callback during either load.
    EXPECT_TRUE(logged.empty());
}

// A picture that would not decode is found here, in the build's tests, not at run time.
TEST(PanelTextures, OnlyTheClipLightIsTransparent) {
    // Pixels are RGBA, so every fourth byte from index 3 is alpha. The five opaque pictures must
    // hold 255 there throughout. The 102 x 102 clip light is transparent at its corner and opaque
    // at its centre, (51, 51).
    for (const Side side : {Side::Left, Side::Right}) {
        const SidePictures p = side_pictures(side);
        for (const auto bytes : {p.background, p.eq_off, p.eq_on, p.power_on, p.power_off}) {
            const auto im = gui::decode_png(bytes);
            ASSERT_TRUE(im.has_value());
            for (std::size_t i = 3; i < im->pixels.size(); i += 4) ASSERT_EQ(im->pixels[i], 255);
        }
        const auto clip = gui::decode_png(p.clip);
        ASSERT_TRUE(clip.has_value());
        EXPECT_EQ(clip->at(0, 0)[3], 0);
        EXPECT_EQ(clip->at(51, 51)[3], 255);
    }
}

// 3.929885 is 1.04 times the default unit 1315 / 348, and it still picks the small background;
// 3.9299 is just above it and picks the full one. 1.25 with the default unit also picks the full
// one.
TEST(PanelTextures, FullBackgroundOnlyWhenDrawnMoreThanFourPercentLarger) {
    const float u = 1315.0f / 348.0f;  // 3.7787: the default window
    EXPECT_FALSE(use_full_background(1.0f, u));
    EXPECT_TRUE(use_full_background(1.25f, u));
    EXPECT_FALSE(use_full_background(1.0f, 3.929885f));
    EXPECT_TRUE(use_full_background(1.0f, 3.9299f));
}

TEST(PanelLayout, RowsRunInStepsAndMirror) {
    // Covers every row but the last, so only grey rows are checked. The spacing check also skips
    // the step into the last row.
    for (std::size_t i = 0; i + 1 < ROW_COUNT; ++i) {
        const PanelRow& a = LEFT_LAYOUT.rows[i];
        EXPECT_FLOAT_EQ(a.y, 11.3f);
        EXPECT_FLOAT_EQ(a.h, 36.4f);
        EXPECT_FLOAT_EQ(track_of(a).travel(), 33.0f);
        if (i + 2 < ROW_COUNT) {
            EXPECT_NEAR(LEFT_LAYOUT.rows[i + 1].x - a.x, 7.4642857f, 0.0011f) << i;
        }
        EXPECT_EQ(LEFT_LAYOUT.rows[i].colour, "grey");
        EXPECT_EQ(RIGHT_LAYOUT.rows[i + 1].colour, "grey");
        // Band N sits on the left at the mirror place of band N on the right.
        EXPECT_EQ(LEFT_LAYOUT.rows[i].id, RIGHT_LAYOUT.rows[29 - i].id);
    }
    EXPECT_EQ(LEFT_LAYOUT.rows[29].colour, "red");
    EXPECT_EQ(RIGHT_LAYOUT.rows[0].colour, "red");
}

}  // namespace
}  // namespace vrk::panel
