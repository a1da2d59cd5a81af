// The whole editor rendered through OpenGL under a private Xvfb, at the default size, at 80 %, and
// in a tall window, in its main states; each shot is written into the build folder and compared
// with a stored reference twice: as a whole (every channel within 16 on 99.5 % of the pixels), and
// control by control (each fader, button, light, the logo and the readout strip strictly), so a
// control that is missing or shows the wrong state fails even where it is only a few hundred
// pixels. The shots of different states are also checked against each other where a control must
// change, without the references.
//
// KUV_UPDATE_REFERENCES=1 writes the shots as the new references instead.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "offscreen_gl.hpp"
#include "preset_fixture.hpp"
#include "vrk-common/gui/gl_backend.hpp"
#include "vrk-common/gui/png_codec.hpp"
#include "vrk-h47-editor/editor.hpp"
#include "vrk-h47/panel/panel_layout.hpp"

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

// Where the panel lies in a shot: the editor's own placement of its last frame.
struct Placement {
    ImVec2 origin;
    float u = 0;
    ImVec2 at(float x, float y) const { return ImVec2(origin.x + u * x, origin.y + u * y); }
};

struct Control {
    std::string name;
    float x0, y0, x1, y1;  // panel units
};

// Every control of a side in its own rectangle (a fader's is its whole travel), and the strip above
// the faders where a hovered fader's readout is drawn.
std::vector<Control> controls_of(vrk::panel::Side side) {
    using namespace vrk::panel;
    const SideLayout& l = layout_of(side);
    std::vector<Control> out;
    float left = PANEL_WIDTH, right = 0;
    for (const PanelRow& row : l.rows) {
        const FaderTrack t = track_of(row);
        out.push_back({std::string(row.id), t.xc - 2.5f, t.top - 2.6f, t.xc + 2.5f, t.bottom + 2.6f});
        left = std::min(left, t.xc - 6.0f);
        right = std::max(right, t.xc + 6.0f);
    }
    out.push_back({"readout strip", left, 0.0f, right, l.rows[0].y + 1.7f});
    const PanelRect& r = l.eq_rect;
    out.push_back({"eq on", r.x - 0.5f, r.y - 1.4f, r.x + r.w + 0.5f, r.y + r.h + 1.7f});
    const PanelRect& p = l.power_rect;
    out.push_back({"power", p.x - 3.6f, p.y - 0.8f, p.x + p.w + 3.6f, p.y + p.h + 0.8f});
    out.push_back({"clip light", l.clip_centre.x - 4.5f, l.clip_centre.y - 4.5f, l.clip_centre.x + 4.5f,
                   l.clip_centre.y + 4.5f});
    const PanelRect& g = l.logo_rect;
    out.push_back({"logo", g.x, g.y, g.x + g.w, g.y + g.h});
    return out;
}

bool off_by_more_than_16(const std::uint8_t* p, const std::uint8_t* q) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int{p[c]} - int{q[c]}) > 16) return true;
    return false;
}

// Pixels of the control's rectangle off the reference by more than 16 in a channel.
std::size_t control_misses(const vrk::gui::RgbaImage& a, const vrk::gui::RgbaImage& b, const Placement& at,
                           const Control& c, std::size_t& area) {
    const ImVec2 lo = at.at(c.x0, c.y0), hi = at.at(c.x1, c.y1);
    const auto x0 = static_cast<std::uint32_t>(std::max(std::floor(lo.x), 0.0f));
    const auto y0 = static_cast<std::uint32_t>(std::max(std::floor(lo.y), 0.0f));
    const auto x1 = std::min(static_cast<std::uint32_t>(std::ceil(hi.x)), a.width);
    const auto y1 = std::min(static_cast<std::uint32_t>(std::ceil(hi.y)), a.height);
    std::size_t misses = 0;
    area = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) {
            ++area;
            misses += off_by_more_than_16(a.at(x, y), b.at(x, y)) ? 1 : 0;
        }
    return misses;
}

const std::uint8_t* pixel(const vrk::gui::RgbaImage& im, const Placement& at, float x, float y) {
    const ImVec2 p = at.at(x, y);
    return im.at(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y));
}

int luminance(const std::uint8_t* p) { return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000; }

struct Shot {
    std::string name;
    int w, h;
    std::function<void(PluginParams&, EditorState&)> setup;
    int frames = 6;
    std::optional<vrk::panel::PanelPoint> hover = std::nullopt;  // the pointer rests here (units) from the second frame
};

struct Taken {
    vrk::gui::RgbaImage image;
    Placement at;
    std::map<std::string, float> left;  // normalized value of each left row
};

std::map<std::string, float> left_values(const PluginParams& p) {
    std::map<std::string, float> out;
    for (std::size_t k = 0; k < p.eq.left.bands.size(); ++k)
        out["band_" + std::to_string(k + 1)] = static_cast<float>(p.eq.left.bands[k].normalized());
    out["level"] = static_cast<float>(p.eq.left.level.normalized());
    return out;
}

// The left side's band 1 fader, at its top: hovered in the readout shot.
const vrk::panel::PanelRow& band_1_left() { return vrk::panel::layout_of(vrk::panel::Side::Left).rows[28]; }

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
    const auto band_6_up = [](PluginParams& p, EditorState&) { p.eq.left.bands[5].set_plain(9.0); };
    ASSERT_EQ(band_1_left().id, "band_1");
    const vrk::panel::FaderTrack band_1 = vrk::panel::track_of(band_1_left());
    // The About card fades in over 120 ms from the frame after the fonts arrive: twelve frames of
    // 15 ms show it finished.
    const std::vector<Shot> shots = {
        {"link-1315x250", 1315, 250, band_6_up},
        {"stereo-right-1315x250", 1315, 250, stereo},
        {"power-off-1315x250", 1315, 250,
         [&](PluginParams& p, EditorState& s) {
             band_6_up(p, s);
             p.eq.power.set_plain(0.0);
         }},
        {"eq-off-readout-1315x250", 1315, 250,
         [&](PluginParams& p, EditorState& s) {
             band_6_up(p, s);
             p.eq.left.eq_on.set_plain(0.0);
             p.eq.left.bands[0].set_plain(12.0);
         },
         6, vrk::panel::PanelPoint{band_1.xc, band_1.top}},
        {"menu-open-1315x250", 1315, 250, [](PluginParams&, EditorState& s) { s.menu_anchor = ImVec2(420, 70); }},
        {"about-open-1315x250", 1315, 250, [](PluginParams&, EditorState& s) { s.about_open = true; }, 12},
        {"save-as-1315x250", 1315, 250, [](PluginParams&, EditorState& s) { s.browser.open_save_as(); }},
        {"link-1052x206", 1052, 206, [](PluginParams&, EditorState&) {}},
        {"tall-1315x600", 1315, 600, [](PluginParams&, EditorState&) {}},
    };
    vrk::gui::GlBackend backend;
    NoUrls urls;
    NoGestures gestures;
    std::map<std::string, Taken> taken;
    for (const Shot& shot : shots) {
        auto params = std::make_shared<PluginParams>();
        auto clip = std::make_shared<ClipIndicators>();
        Editor editor(params, clip, {}, [](bool) {});
        gl.make_current();
        vrk::gui::GuiContext context(backend, urls);
        editor.build();
        shot.setup(*params, editor.state());
        vrk::gui::RgbaImage pixels;
        std::vector<vrk::gui::InputEvent> events;
        for (int f = 0; f < shot.frames; ++f) {
            gl.make_current();
            if (shot.hover && f > 0) {
                const ImVec2 p = Placement{editor.last_origin(), editor.last_unit()}.at(shot.hover->x, shot.hover->y);
                vrk::gui::InputEvent moved;
                moved.kind = vrk::gui::InputEvent::Kind::PointerMoved;
                moved.x = p.x;
                moved.y = p.y;
                events = {moved};
            }
            context.begin_frame({static_cast<float>(shot.w), static_cast<float>(shot.h), 1.0f, 0.015}, events);
            events.clear();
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
        const Placement at{editor.last_origin(), editor.last_unit()};
        taken[shot.name] = {image, at, left_values(*params)};
        write_png(image, out / (shot.name + ".png"));
        const auto ref_path = refs / (shot.name + ".png");
        if (update) {
            write_png(image, ref_path);
            continue;
        }
        const auto ref = read_png(ref_path);
        ASSERT_TRUE(ref.has_value()) << "no reference " << ref_path << " (KUV_UPDATE_REFERENCES=1 writes it)";
        EXPECT_GE(share_within(image, *ref), 0.995) << shot.name;
        if (ref->width != image.width || ref->height != image.height) continue;
        const bool right = shot.name.starts_with("stereo-right");
        for (const Control& c : controls_of(right ? vrk::panel::Side::Right : vrk::panel::Side::Left)) {
            std::size_t area = 0;
            const std::size_t misses = control_misses(image, *ref, at, c, area);
            EXPECT_LE(misses, std::max<std::size_t>(2, area / 500)) << shot.name << ": " << c.name << " (" << area << " px)";
        }
    }
    if (update) return;

    const Taken& on = taken.at("link-1315x250");
    const Taken& off = taken.at("power-off-1315x250");
    const Taken& eq_off = taken.at("eq-off-readout-1315x250");
    const vrk::panel::SideLayout& left = vrk::panel::layout_of(vrk::panel::Side::Left);

    // Power off dims every cap: a point of the cap above its grip line, at the same value in both shots.
    for (const vrk::panel::PanelRow& row : left.rows) {
        const std::string id(row.id);
        ASSERT_EQ(on.left.at(id), off.left.at(id)) << id;
        const vrk::panel::FaderTrack t = vrk::panel::track_of(row);
        const float y = t.cap_y(on.left.at(id)) - 0.8f;
        const std::uint8_t* lit = pixel(on.image, on.at, t.xc, y);
        const std::uint8_t* dim = pixel(off.image, off.at, t.xc, y);
        EXPECT_GT(int{std::max({lit[0], lit[1], lit[2]})}, 200) << id << ": no cap with the power on";
        EXPECT_LE(luminance(dim), 0.75 * luminance(lit)) << id << ": cap not dimmed with the power off";
    }

    // EQ ON's lamp: lit green while on, dark while off (a point inside the lamp in both positions).
    const vrk::panel::PanelRect& r = left.eq_rect;
    const auto green = [&](const Taken& t) {
        const std::uint8_t* p = pixel(t.image, t.at, r.x + r.w / 2, r.y + 1.5f);
        return int{p[1]} - int{p[0]};
    };
    EXPECT_GE(green(on), 100) << "EQ ON shows off while on";
    EXPECT_LE(green(eq_off), 40) << "EQ ON shows on while off";

    // The hovered fader's readout: its dark label (86 % black) centred 3.5 units above the cap at
    // the top darkens the plate there, and only there.
    const vrk::panel::FaderTrack t = vrk::panel::track_of(band_1_left());
    const float ty = std::max(t.top - 1.3f - 2.2f, 1.8f);
    const auto darkened = [&](float x, float y) {
        const int plain = luminance(pixel(on.image, on.at, x, y));
        const int hovered = luminance(pixel(eq_off.image, eq_off.at, x, y));
        EXPECT_GE(plain, 30) << x << "," << y;
        return hovered <= plain / 4 + 3;
    };
    for (const float dx : {-5.0f, 0.0f, 5.0f})
        for (const float dy : {-1.2f, 1.2f}) EXPECT_TRUE(darkened(t.xc + dx, ty + dy)) << "no readout label at " << dx << "," << dy;
    EXPECT_FALSE(darkened(t.xc + 5.0f, ty - 2.5f)) << "readout label too high";
    EXPECT_FALSE(darkened(t.xc + 7.0f, ty)) << "readout label too wide";

    // The About card is finished: its fill shows unblended in its margin.
    const Taken& about = taken.at("about-open-1315x250");
    for (const float y : {40.0f, 70.0f}) {
        const std::uint8_t* p = about.image.at(392, static_cast<std::uint32_t>(y));
        EXPECT_NEAR(p[0], 23, 2) << y;
        EXPECT_NEAR(p[1], 25, 2) << y;
        EXPECT_NEAR(p[2], 27, 2) << y;
    }
}

}  // namespace
}  // namespace vrk_h47::editor

// The GL driver and the sanitizer runtime keep a few blocks until exit on purpose.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libubsan.so\nleak:libGLX_mesa.so\nleak:libgallium\nleak:libLLVM\nleak:libX11.so\n";
}
