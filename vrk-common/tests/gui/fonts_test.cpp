// Fonts: the family definitions, when they take effect, and glyphs for every fixed text.
#include <gtest/gtest.h>

#include <string>

#include "gui_test_support.hpp"
#include "vrk-common/gui/about_window.hpp"
#include "vrk-common/gui/embedded_fonts.hpp"
#include "vrk-common/gui/fonts.hpp"

namespace vrk::gui {
namespace {

// Each of the first three faces must begin with the four-byte "OTTO" tag of CFF-based OpenType.
// The DejaVu face is checked only for size.
TEST(Fonts, EmbeddedFilesAreCffOpenTypeAndTrueType) {
    for (const auto bytes : {roundo_bytes(), teko_bytes(), teko_semi_bytes()}) {
        ASSERT_GT(bytes.size(), 1000u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 4), "OTTO");
    }
    ASSERT_GT(dejavu_sans_bytes().size(), 1000u);
}

// Compares the context's fonts after two installs with a single computed definition set, so the
// second install adds no duplicates. The narrow families fall back to dejavu-sans, and monospace
// stays as the toolkit's default.
TEST(Fonts, InstallingTwiceGivesTheSameDefinitions) {
    const FontDefinitions once = family_font_definitions();
    const FontFamily* prop = once.find_family(PROPORTIONAL);
    ASSERT_NE(prop, nullptr);
    ASSERT_FALSE(prop->fonts.empty());
    EXPECT_EQ(prop->fonts.front(), "roundo");
    EXPECT_EQ(std::count(prop->fonts.begin(), prop->fonts.end(), "roundo"), 1);
    const FontFamily* teko = once.find_family(TEKO);
    ASSERT_NE(teko, nullptr);
    EXPECT_EQ(teko->fonts, (std::vector<std::string>{"teko", "dejavu-sans"}));
    EXPECT_EQ(once.find_family(TEKO_SEMI)->fonts, (std::vector<std::string>{"teko-semi", "dejavu-sans"}));
    EXPECT_EQ(once.find_family(MONOSPACE)->fonts, FontDefinitions::defaults().find_family(MONOSPACE)->fonts);

    HeadlessBackend backend;
    testing::NoUrls urls;
    GuiContext context(backend, urls);
    install_fonts(context);
    install_fonts(context);
    // One frame has to pass before the installed definitions take effect.
    context.begin_frame({100, 100, 1, 0.01}, {});
    context.end_frame();
    EXPECT_TRUE(context.fonts() == once);
}

TEST(Fonts, FamiliesExistFromTheFrameAfterInstalling) {
    HeadlessBackend backend;
    testing::NoUrls urls;
    GuiContext context(backend, urls);
    context.begin_frame({100, 100, 1, 0.01}, {});
    EXPECT_FALSE(context.has_family(TEKO));
    // The proportional family comes from the toolkit's defaults, so it exists before install_fonts
    // is called.
    EXPECT_TRUE(context.has_family(PROPORTIONAL));
    install_fonts(context);
    EXPECT_FALSE(context.has_family(TEKO));  // not in the frame of the call
    context.end_frame();
    context.begin_frame({100, 100, 1, 0.01}, {});
    EXPECT_TRUE(context.has_family(TEKO));
    EXPECT_TRUE(context.has_family(TEKO_SEMI));
    context.end_frame();
}

// Every code point of a UTF-8 text.
std::vector<char32_t> code_points(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte sets the count of continuation bytes: below 0x80 none, from 0xF0 three,
        // from 0xE0 two, otherwise one.
        int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        // 0x3F >> extra keeps the lead byte's payload: 0x1F, 0x0F or 0x07. For "±" (C2 B1): 0x02,
        // then (0x02 << 6) | 0x31 = 0xB1.
        char32_t cp = extra == 0 ? b : (b & (0x3F >> extra));
        ++i;
        while (extra-- > 0 && i < s.size()) cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
        out.push_back(cp);
    }
    return out;
}

// The fixed texts of the editor: menu, About, panel, preset bar symbols and the Slovak messages.
const char* const FIXED_TEXTS[] = {
    "SCALE", "80", "100", "OVERSAMPLING", "OFF", "2x", "4x", "TRAFO", "ON", "SATURATION dB", "-12", "0", "+6", "+12",
    "+18", "MODE", "LINK", "STEREO", "PANEL", "LEFT", "RIGHT", "KUV", "ABOUT", "VRK-H47", "v1.6.1",
    "Third-octave graphic equalizer, 29 bands", "THIRD-OCTAVE GRAPHIC EQUALIZER, 29 BANDS",
    "Twenty-nine band filters on the ISO third-octave centres from 31.5 Hz to 20 kHz, each a gyrator-simulated "
    "inductor with a series capacitor hanging off a fader between the two sides of a summing amplifier: ±12 dB per "
    "band, overlapping and interacting like the real circuit. LEVEL and EQ ON as on the hardware. Real-time "
    "component-level model of the whole board. Right-click menu: oversampling OFF / 2× / 4×, transformer, LINK / STEREO.",
    "FORMATS", "WEB", "SETTINGS", "CONTACT", "CLAP · VST3 · Linux · Windows", "Right-click the panel", "CLOSE",
    "EQ ON", "EQ OFF — bypassed", "LINK  L + R", "◀", "▶", "▾", "×", "±", "—", "…", "·",
    // Preset bar, its menus and dialogs, factory preset notes, and the Slovak messages it shows.
    "Save", "Save as…", "Delete", "Really delete?", "OK", "Cancel", "Name", "Category", "User", "Mastering", "Mix",
    "Init", "Air", "Default state.", "Gentle lift of the top octave.", "Low and high ends raised, mids untouched.",
    "Low-mid congestion pulled back.", "Narrow band-pass voice.", "Upper-mid forward, for vocals and leads.",
    "{}  ·", "{} *", "preset potrebuje meno", "továrenský preset musí byť platný", "továrenský preset sa zmazať nedá",
    "poškodený preset: {}", "preset je z novšej verzie pluginu", "preset patrí inému pluginu ({})",
    "priečinok presetov: {}", "toto nie je preset KUV", "zápis: {}", "VRK-H47: model sa nepostavil",
    "NR nekonvergovala", "DC štart transientu nekonvergoval", "modálny model nesedí so sústavou ({} / {})",
    "áäčďéíĺľňóôŕšťúýž ÁÄČĎÉÍĹĽŇÓÔŔŠŤÚÝŽ",
};

// Covers each family at each baked size, with the vendor texts added. A failing ASSERT_NE returns
// only from the lambda, so the frame still ends.
TEST(Fonts, EveryFixedTextHasGlyphsInEveryFamily) {
    testing::HeadlessGui gui;
    std::vector<std::string> texts(std::begin(FIXED_TEXTS), std::end(FIXED_TEXTS));
    texts.emplace_back(VENDOR_COPYRIGHT);
    texts.emplace_back(VENDOR_CONTACT);
    gui.frame([&] {
        for (const std::string_view family : {PROPORTIONAL, TEKO, TEKO_SEMI})
            for (const float size : GuiContext::BAKE_SIZES) {
                ImFont* font = gui.context.font(family, size);
                ASSERT_NE(font, nullptr) << family;
                for (const std::string& t : texts)
                    for (const char32_t c : code_points(t))
                        EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                            << family << " " << size << ": U+" << std::hex << static_cast<unsigned>(c) << " in " << t;
            }
    });
}

// First measures the alphabet with a context that never installed fonts, so the width is the
// toolkit's default face. The braces end that context before the second one is built.
TEST(Fonts, RoundoComesFirstAndTheFallbackFillsGaps) {
    float fallback_w = 0;
    {
        HeadlessBackend backend;
        testing::NoUrls urls;
        GuiContext plain(backend, urls);  // the toolkit's defaults only
        plain.begin_frame({100, 100, 1, 0.01}, {});
        fallback_w = plain.font(PROPORTIONAL, 13)->CalcTextSizeA(13, FLT_MAX, 0, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").x;
        plain.end_frame();
    }
    testing::HeadlessGui gui;
    gui.frame([&] {
        ImFont* prop = gui.context.font(PROPORTIONAL, 13);
        ImFont* teko = gui.context.font(TEKO, 13);
        ASSERT_NE(prop, nullptr);
        // "▶" is in neither Dosis nor Yanone Kaffeesatz: it comes from DejaVu Sans.
        EXPECT_NE(teko->FindGlyphNoFallback(0x25B6), nullptr);
        // Each family's own face comes first: both narrow faces set the alphabet far tighter than
        // the wide fallback face, and differently from each other.
        const char* abc = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        const float prop_w = prop->CalcTextSizeA(13, FLT_MAX, 0, abc).x;
        const float teko_w = teko->CalcTextSizeA(13, FLT_MAX, 0, abc).x;
        EXPECT_NE(prop_w, teko_w);
        // Each family must set the alphabet in under 85% of that width.
        EXPECT_LT(prop_w, 0.85f * fallback_w);
        EXPECT_LT(teko_w, 0.85f * fallback_w);
    });
}

}  // namespace
}  // namespace vrk::gui

namespace vrk::gui {
namespace {

// At one pixel per point, a request for size 12 comes back as a font baked at 13.
TEST(Fonts, DenseDisplaysGetGlyphsBakedAtTheirPixelSize) {
    testing::HeadlessGui gui;
    float width_1x = 0;
    gui.frame([&] {
        ImFont* f = gui.context.font(PROPORTIONAL, 12);
        EXPECT_FLOAT_EQ(f->FontSize, 13.0f);
        width_1x = f->CalcTextSizeA(12, FLT_MAX, 0, "EQ OFF — bypassed").x;
    });
    gui.input.pixels_per_point = 2.0f;
    gui.frame([&] {
        EXPECT_FLOAT_EQ(gui.context.atlas_scale(), 2.0f);
        ImFont* f = gui.context.font(PROPORTIONAL, 12);
        // At two pixels per point, the same request is baked at 26 = 13·2 pixels, while the text
        // is still measured at 12 and keeps its width within 6%.
        EXPECT_FLOAT_EQ(f->FontSize, 26.0f);
        // Laid out in points, the text keeps its width within hinting differences.
        EXPECT_NEAR(f->CalcTextSizeA(12, FLT_MAX, 0, "EQ OFF — bypassed").x, width_1x, 0.06f * width_1x);
        EXPECT_NEAR(ImGui::GetFontSize(), 13.0f, 1e-4f);  // the toolkit's widgets stay in points
        EXPECT_TRUE(gui.context.has_family(TEKO));
    });
}

}  // namespace
}  // namespace vrk::gui
