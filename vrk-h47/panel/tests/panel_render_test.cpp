// Rendering through OpenGL under a private Xvfb: both sides' plates as the editor draws them at the
// default size, written as screenshots into the build folder, and compared with the pictures.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "offscreen_gl.hpp"
#include "vrk-common/gui/about_window.hpp"
#include "vrk-common/gui/fonts.hpp"
#include "vrk-common/gui/gl_backend.hpp"
#include "vrk-common/gui/gui_context.hpp"
#include "vrk-common/gui/knob_widgets.hpp"
#include "vrk-common/gui/lanczos.hpp"
#include "vrk-common/gui/png_codec.hpp"
#include "vrk-h47/panel/embedded_panel.hpp"
#include "vrk-h47/panel/panel_assets.hpp"

namespace vrk::panel {
namespace {

class NoUrls final : public gui::UrlOpener {
public:
    bool open(std::string_view) override { return true; }
};

constexpr int W = 1315, H = 250;

void save(const gui::RgbaImage& im, const std::string& name) {
    std::filesystem::create_directories(KUV_SCREENSHOT_DIR);
    const auto png = gui::encode_png(im, gui::PngColour::Rgb);
    ASSERT_TRUE(png.has_value());
    std::ofstream(std::string(KUV_SCREENSHOT_DIR) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

// Runs one frame and returns the pixels; `draw` fills the frame.
gui::RgbaImage render_frame(gui::testing::OffscreenGl& gl, gui::GuiContext& context, const std::function<void()>& draw) {
    gl.make_current();
    context.begin_frame({static_cast<float>(W), static_cast<float>(H), 1.0f, 0.015}, {});
    draw();
    context.end_frame();
    glViewport(0, 0, W, H);
    glClearColor(20 / 255.0f, 21 / 255.0f, 21 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    context.render();
    return gl.read_pixels();
}

bool have_xvfb() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

// Mean absolute difference per channel between a screenshot's panel rows (from `top`) and the
// side's 1315 x 219 background.
double plate_diff(const gui::RgbaImage& shot, Side side, std::uint32_t top) {
    const auto full = gui::decode_png(side_pictures(side).background);
    if (!full) return 1e9;
    const gui::RgbaImage small = gui::resize_lanczos3(*full, 1315, 219);
    double diff = 0;
    std::size_t n = 0;
    for (std::uint32_t y = 2; y < 217; ++y)
        for (std::uint32_t x = 0; x < 1315; ++x) {
            const std::uint8_t* p = shot.at(x, top + y);
            const std::uint8_t* q = small.at(x, y);
            for (int c = 0; c < 3; ++c) diff += std::abs(int{p[c]} - int{q[c]});
            n += 3;
        }
    return diff / static_cast<double>(n);
}

TEST(PanelRender, BothPlatesAtTheDefaultSize) {
    if (!have_xvfb()) GTEST_SKIP() << "Xvfb is not installed";
    gui::testing::OffscreenGl gl(W, H);
    ASSERT_TRUE(gl.ok()) << gl.why();
    gui::GlBackend backend;
    NoUrls urls;
    {
        gui::GuiContext context(backend, urls);
        gui::install_fonts(context);
        std::optional<PanelAssets> assets;
        render_frame(gl, context, [&] { assets = load_panel_textures(context); });
        ASSERT_TRUE(backend.ok());
        // The default window: 30 points of top bar, the panel 1315 x 219.26 centred below it.
        const float u = std::min(W / PANEL_WIDTH, (H - 30) / PANEL_HEIGHT);
        const ImVec2 origin(0, 30 + ((H - 30) - u * PANEL_HEIGHT) / 2);
        for (const Side side : {Side::Left, Side::Right}) {
            const SideAssets& a = side == Side::Left ? assets->left_side : assets->right_side;
            EXPECT_FALSE(use_full_background(1.0f, u));
            const gui::RgbaImage shot = render_frame(gl, context, [&] {
                gui::paint_image(ImGui::GetBackgroundDrawList(), a.background_small, origin,
                                 ImVec2(origin.x + u * PANEL_WIDTH, origin.y + u * PANEL_HEIGHT));
            });
            save(shot, side == Side::Left ? "plate-left.png" : "plate-right.png");
            // The drawn plate matches the picture, row for row, within rounding of the sampling.
            EXPECT_LT(plate_diff(shot, side, static_cast<std::uint32_t>(std::lround(origin.y))), 3.0)
                << (side == Side::Left ? "left" : "right");
        }
        // The About window and a row of knob frames over the left plate, for the eye.
        const gui::KnobTextures knobs = gui::load_knob_textures(context);
        bool open = true;
        const auto about = [&] {
            ImDrawList* bg = ImGui::GetBackgroundDrawList();
            gui::paint_image(bg, assets->left_side.background_small, origin,
                             ImVec2(origin.x + u * PANEL_WIDTH, origin.y + u * PANEL_HEIGHT));
            const gui::UnitPainter p{bg, origin, u};
            float i = 0;
            for (const auto& [key, tex] : knobs.knobs) {
                gui::paint_knob_sprite(p, tex, 70.0f + 14.0f * i, 40, 12, 0.25 * i);
                i += 1;
            }
            gui::paint_power_sprite(p, knobs.power_switch, 150, 40, 12, true);
            gui::about_window(context, open, "VRK-H47", "1.6.1", "Third-octave graphic equalizer, 29 bands",
                              "Twenty-nine band filters on the ISO third-octave centres from 31.5 Hz to 20 kHz, each a "
                              "gyrator-simulated inductor with a series capacitor hanging off a fader between the two "
                              "sides of a summing amplifier: ±12 dB per band, overlapping and interacting like the real "
                              "circuit. LEVEL and EQ ON as on the hardware. Real-time component-level model of the "
                              "whole board. Right-click menu: oversampling OFF / 2× / 4×, transformer, LINK / STEREO.");
        };
        for (int f = 0; f < 15; ++f) render_frame(gl, context, about);
        save(render_frame(gl, context, about), "about-and-knobs.png");
        assets.reset();
    }
    EXPECT_FALSE(backend.ok());  // shut down with its context
}

// Two editors in one process, each with its own GL and GUI context, frames interleaved: each
// draws its own side and neither disturbs the other.
TEST(PanelRender, TwoInstancesInterleaved) {
    if (!have_xvfb()) GTEST_SKIP() << "Xvfb is not installed";
    struct Instance {
        gui::testing::OffscreenGl gl{W, H};
        gui::GlBackend backend;
        NoUrls urls;
        std::unique_ptr<gui::GuiContext> context;
        std::optional<PanelAssets> assets;
        gui::RgbaImage last;
    };
    std::array<Instance, 2> inst;
    for (Instance& i : inst) {
        ASSERT_TRUE(i.gl.ok()) << i.gl.why();
        i.gl.make_current();
        i.context = std::make_unique<gui::GuiContext>(i.backend, i.urls);
    }
    const float u = std::min(W / PANEL_WIDTH, (H - 30) / PANEL_HEIGHT);
    const ImVec2 origin(0, 30 + ((H - 30) - u * PANEL_HEIGHT) / 2);
    for (int frame = 0; frame < 3; ++frame)
        for (std::size_t k = 0; k < inst.size(); ++k) {
            Instance& i = inst[k];
            i.last = render_frame(i.gl, *i.context, [&] {
                if (!i.assets) i.assets = load_panel_textures(*i.context);
                const SideAssets& a = k == 0 ? i.assets->left_side : i.assets->right_side;
                gui::paint_image(ImGui::GetBackgroundDrawList(), a.background_small, origin,
                                 ImVec2(origin.x + u * PANEL_WIDTH, origin.y + u * PANEL_HEIGHT));
            });
        }
    const auto oy = static_cast<std::uint32_t>(std::lround(origin.y));
    EXPECT_LT(plate_diff(inst[0].last, Side::Left, oy), 3.0);
    EXPECT_GT(plate_diff(inst[0].last, Side::Right, oy), 6.0);
    EXPECT_LT(plate_diff(inst[1].last, Side::Right, oy), 3.0);
    EXPECT_GT(plate_diff(inst[1].last, Side::Left, oy), 6.0);
    save(inst[0].last, "instance-a.png");
    save(inst[1].last, "instance-b.png");
    for (Instance& i : inst) {
        i.gl.make_current();
        i.assets.reset();
        i.context.reset();
    }
}

}  // namespace
}  // namespace vrk::panel

// The GL driver and the sanitizer runtime keep a few blocks until exit on purpose.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libubsan.so\nleak:libGLX_mesa.so\nleak:libgallium\nleak:libLLVM\nleak:libX11.so\n";
}
