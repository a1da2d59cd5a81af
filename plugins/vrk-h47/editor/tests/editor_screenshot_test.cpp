// The whole editor rendered through OpenGL under a private Xvfb, at the default size, at 80 %, and
// in a tall window, in its main states; each shot is compared with a stored reference (every
// channel within 16 on 99.5 % of the pixels) and written into the build folder.
//
// KUV_UPDATE_REFERENCES=1 writes the shots as the new references instead.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "offscreen_gl.hpp"
#include "preset_fixture.hpp"
#include "vrk-common/gui/gl_backend.hpp"
#include "vrk-common/gui/png_codec.hpp"
#include "vrk-h47-editor/editor.hpp"

namespace vrk_h47::editor {
namespace {

class NoGestures final : public pfw::Gestures {
public:
    void begin(std::string_view) override {}
    void set_normalized(std::string_view, double) override {}
    void end(std::string_view) override {}
};

class NoUrls final : public vrk::gui::UrlOpener {
public:
    bool open(std::string_view) override { return true; }
};

constexpr int PW = 1315, PH = 600;  // the pbuffer holds the largest window

bool have_xvfb() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

void write_png(const vrk::gui::RgbaImage& im, const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    const auto png = vrk::gui::encode_png(im, vrk::gui::PngColour::Rgb);
    ASSERT_TRUE(png.has_value());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

std::optional<vrk::gui::RgbaImage> read_png(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto im = vrk::gui::decode_png(bytes);
    if (!im) return std::nullopt;
    return *im;
}

// The share of pixels whose every channel lies within 16 of the reference.
double share_within(const vrk::gui::RgbaImage& a, const vrk::gui::RgbaImage& b) {
    if (a.width != b.width || a.height != b.height) return 0.0;
    std::size_t good = 0;
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x) {
            const std::uint8_t* p = a.at(x, y);
            const std::uint8_t* q = b.at(x, y);
            bool ok = true;
            for (int c = 0; c < 3; ++c) ok = ok && std::abs(int{p[c]} - int{q[c]}) <= 16;
            good += ok ? 1 : 0;
        }
    return static_cast<double>(good) / (static_cast<double>(a.width) * a.height);
}

// The renderer draws into the lower-left corner of the pbuffer: the last h rows, top row first.
vrk::gui::RgbaImage crop(vrk::gui::RgbaImage& im, std::uint32_t w, std::uint32_t h) {
    vrk::gui::RgbaImage out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    const std::uint32_t y0 = im.height - h;
    for (std::uint32_t y = 0; y < h; ++y)
        std::copy_n(im.at(0, y0 + y), std::size_t{w} * 4, out.pixels.data() + std::size_t{y} * w * 4);
    return out;
}

struct Shot {
    std::string name;
    int w, h;
    std::function<void(PluginParams&, EditorState&)> setup;
};

TEST(EditorScreenshots, MatchTheStoredReferences) {
    if (!have_xvfb()) GTEST_SKIP() << "Xvfb is not installed";
    vrk::test::TempStore store;  // an empty preset folder
    vrk::gui::testing::OffscreenGl gl(PW, PH);
    ASSERT_TRUE(gl.ok()) << gl.why();
    const bool update = std::getenv("KUV_UPDATE_REFERENCES") != nullptr;
    const std::filesystem::path refs = std::filesystem::path(KUV_EDITOR_SOURCE_DIR) / "tests" / "references";
    const std::filesystem::path out = std::filesystem::path(KUV_SCREENSHOT_DIR);

    const auto stereo = [](PluginParams& p, EditorState&) {
        p.eq.mode.set_plain(1.0);
        p.eq.left.bands[10].set_plain(6.0);  // marked on the right panel
        p.eq.right.bands[3].set_plain(-4.0);
        p.eq.right.level.set_plain(0.8);
        p.panel_right->write(true);
    };
    const std::vector<Shot> shots = {
        {"link-1315x250", 1315, 250, [](PluginParams& p, EditorState&) { p.eq.left.bands[5].set_plain(9.0); }},
        {"stereo-right-1315x250", 1315, 250, stereo},
        {"power-off-1315x250", 1315, 250, [](PluginParams& p, EditorState&) { p.eq.power.set_plain(0.0); }},
        {"menu-open-1315x250", 1315, 250, [](PluginParams&, EditorState& s) { s.menu_anchor = ImVec2(420, 70); }},
        {"about-open-1315x250", 1315, 250, [](PluginParams&, EditorState& s) { s.about_open = true; }},
        {"save-as-1315x250", 1315, 250, [](PluginParams&, EditorState& s) { s.browser.open_save_as(); }},
        {"link-1052x206", 1052, 206, [](PluginParams&, EditorState&) {}},
        {"tall-1315x600", 1315, 600, [](PluginParams&, EditorState&) {}},
    };
    vrk::gui::GlBackend backend;
    NoUrls urls;
    NoGestures gestures;
    for (const Shot& shot : shots) {
        auto params = std::make_shared<PluginParams>();
        auto clip = std::make_shared<ClipIndicators>();
        Editor editor(params, clip, {}, [](bool) {});
        gl.make_current();
        vrk::gui::GuiContext context(backend, urls);
        editor.build();
        shot.setup(*params, editor.state());
        vrk::gui::RgbaImage pixels;
        for (int f = 0; f < 6; ++f) {
            gl.make_current();
            context.begin_frame({static_cast<float>(shot.w), static_cast<float>(shot.h), 1.0f, 0.015}, {});
            editor.update(context, gestures);
            context.end_frame();
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            context.render();
            pixels = gl.read_pixels();
        }
        editor.state().assets.reset();  // textures go before the context
        const vrk::gui::RgbaImage image =
            crop(pixels, static_cast<std::uint32_t>(shot.w), static_cast<std::uint32_t>(shot.h));
        write_png(image, out / (shot.name + ".png"));
        const auto ref_path = refs / (shot.name + ".png");
        if (update) {
            write_png(image, ref_path);
            continue;
        }
        const auto ref = read_png(ref_path);
        ASSERT_TRUE(ref.has_value()) << "no reference " << ref_path << " (KUV_UPDATE_REFERENCES=1 writes it)";
        EXPECT_GE(share_within(image, *ref), 0.995) << shot.name;
    }
}

}  // namespace
}  // namespace vrk_h47::editor

// The GL driver and the sanitizer runtime keep a few blocks until exit on purpose.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libubsan.so\nleak:libGLX_mesa.so\nleak:libgallium\nleak:libLLVM\nleak:libX11.so\n";
}
