// The art program's pictures: sizes, PNG forms, knob frames in their cells, and identical bytes on a
// second run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "vrk-common/gui/lanczos.hpp"
#include "vrk-common/gui/png_chunks.hpp"
#include "vrk-common/gui/png_codec.hpp"
#include "vrk-h47/panel/panel_layout.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct Expected {
    std::string name;
    std::uint32_t width, height;
    int colour_type;  // 2 RGB, 6 RGBA
};

std::vector<Expected> expected_pictures() {
    std::vector<Expected> out;
    for (const char* s : {"l", "r"}) {
        const std::string side = s;
        out.push_back({"vrkh47-bg-" + side + ".png", 3945, 658, 2});
        out.push_back({"vrkh47-byp-off-" + side + ".png", 113, 96, 2});
        out.push_back({"vrkh47-byp-on-" + side + ".png", 113, 96, 2});
        out.push_back({"vrkh47-link-on-" + side + ".png", 71, 46, 2});
        out.push_back({"vrkh47-link-off-" + side + ".png", 71, 46, 2});
        out.push_back({"vrkh47-led-" + side + ".png", 102, 102, 6});
    }
    for (const char* k : {"level", "range", "fine", "desp", "mix"})
        out.push_back({std::string("kuv-knob-") + k + ".png", 1920, 1792, 6});
    out.push_back({"kuv-power.png", 128, 256, 6});
    return out;
}

TEST(PanelArt, PicturesHaveTheirSizesAndForms) {
    for (const Expected& e : expected_pictures()) {
        const auto bytes = read_file(fs::path(KUV_ART_DIR) / e.name);
        ASSERT_FALSE(bytes.empty()) << e.name;
        const auto info = vrk::gui::read_png_chunks(bytes);
        ASSERT_TRUE(info.has_value()) << e.name << ": " << info.error();
        EXPECT_EQ(info->width, e.width) << e.name;
        EXPECT_EQ(info->height, e.height) << e.name;
        EXPECT_EQ(info->bit_depth, 8) << e.name;
        EXPECT_EQ(info->colour_type, e.colour_type) << e.name;
        EXPECT_EQ(info->interlace, 0) << e.name;
        ASSERT_GE(info->chunk_types.size(), 3u);
        EXPECT_EQ(info->chunk_types.front(), "IHDR") << e.name;
        EXPECT_EQ(info->chunk_types.back(), "IEND") << e.name;
        for (std::size_t i = 1; i + 1 < info->chunk_types.size(); ++i)
            EXPECT_EQ(info->chunk_types[i], "IDAT") << e.name;
    }
}

// The brightest pixels of a knob cell lie on its pointer; their mean direction from the cell's
// centre gives the pointer angle (0 up, clockwise positive).
double pointer_angle_deg(const vrk::gui::RgbaImage& sheet, std::uint32_t col, std::uint32_t row) {
    double sx = 0, sy = 0;
    for (std::uint32_t y = 0; y < 128; ++y)
        for (std::uint32_t x = 0; x < 128; ++x) {
            const std::uint8_t* p = sheet.at(col * 128 + x, row * 128 + y);
            if (p[3] > 200 && p[0] > 200 && p[1] > 200) {
                sx += x + 0.5 - 64.0;
                sy += y + 0.5 - 64.0;
            }
        }
    return std::atan2(sx, -sy) * 180.0 / 3.14159265358979;
}

TEST(PanelArt, KnobFramesSitInTheirCells) {
    const auto sheet = vrk::gui::decode_png(read_file(fs::path(KUV_ART_DIR) / "kuv-knob-level.png"));
    ASSERT_TRUE(sheet.has_value());
    struct Case { std::uint32_t col, row; double angle; };
    const Case cases[] = {{0, 0, -135.0}, {10, 6, 0.0}, {5, 13, 135.0}, {1, 0, -135.0 + 270.0 / 200}};
    for (const Case& c : cases) EXPECT_NEAR(pointer_angle_deg(*sheet, c.col, c.row), c.angle, 2.0) << c.col << "," << c.row;
    // The last nine cells of the bottom row hold nothing.
    for (std::uint32_t col = 6; col < 15; ++col)
        for (std::uint32_t y = 13 * 128; y < 1792; ++y)
            for (std::uint32_t x = col * 128; x < (col + 1) * 128; ++x) ASSERT_EQ(sheet->at(x, y)[3], 0) << col;
}

TEST(PanelArt, ClipLightIsTransparentAtItsEdge) {
    const auto led = vrk::gui::decode_png(read_file(fs::path(KUV_ART_DIR) / "vrkh47-led-l.png"));
    ASSERT_TRUE(led.has_value());
    EXPECT_EQ(led->at(0, 0)[3], 0);
    EXPECT_EQ(led->at(51, 51)[3], 255);
}

// The printed legends as the editor shows them at its default size: the plate resized to 1315 x 219
// as the editor does, one unit 3.7787 pixels.
namespace legend {

using vrk::panel::Side;

constexpr float SMALL_W = 1315.0f, SMALL_H = 219.0f;
constexpr float PX_PER_UNIT = SMALL_W / vrk::panel::PANEL_WIDTH;
constexpr int INK = 130;  // luminance halfway between the plate and its print

int luminance(const std::uint8_t* p) { return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000; }

struct Box {
    float x0, y0, x1, y1;  // units
};

struct Ink {
    int rows = 0, cols = 0;  // extent of the ink in pixels
    int left = -1, right = -1, top = -1, bottom = -1;
    int peak = 0;            // the brightest luminance in the box
    bool touches_edge = false;
};

Ink ink_in(const vrk::gui::RgbaImage& im, Box b, float px_per_unit) {
    const auto x0 = static_cast<std::uint32_t>(std::floor(b.x0 * px_per_unit));
    const auto x1 = static_cast<std::uint32_t>(std::ceil(b.x1 * px_per_unit));
    const auto y0 = static_cast<std::uint32_t>(std::floor(b.y0 * px_per_unit));
    const auto y1 = static_cast<std::uint32_t>(std::ceil(b.y1 * px_per_unit));
    Ink ink;
    for (std::uint32_t y = y0; y < y1 && y < im.height; ++y)
        for (std::uint32_t x = x0; x < x1 && x < im.width; ++x) {
            const int l = luminance(im.at(x, y));
            ink.peak = std::max(ink.peak, l);
            if (l < INK) continue;
            const int xi = static_cast<int>(x), yi = static_cast<int>(y);
            if (ink.left < 0 || xi < ink.left) ink.left = xi;
            if (xi > ink.right) ink.right = xi;
            if (ink.top < 0) ink.top = yi;
            ink.bottom = yi;
            ink.touches_edge = ink.touches_edge || x == x0 || x + 1 == x1 || y == y0 || y + 1 == y1;
        }
    if (ink.top >= 0) {
        ink.rows = ink.bottom - ink.top + 1;
        ink.cols = ink.right - ink.left + 1;
    }
    return ink;
}

struct Legend {
    std::string what;
    Box box;
};

// Where each legend may lie: a band's frequency above its slot within half the band pitch each way;
// the dB marks left of the first band's ticks; the level scale right of the level's ticks.
std::vector<Legend> legends_of(Side side) {
    const auto& l = vrk::panel::layout_of(side);
    const float half_pitch = 3.6f;
    std::vector<Legend> out;
    bool first_band = true;
    for (const auto& row : l.rows) {
        const auto t = vrk::panel::track_of(row);
        if (row.id == "level") {
            for (int i = 0; i <= 10; i += 2) {
                const float y = t.cap_y(static_cast<float>(i) / 10.0f);
                out.push_back({"level " + std::to_string(i), {t.xc + 2.8f, y - 2.0f, t.xc + 8.0f, y + 2.0f}});
            }
            continue;
        }
        out.push_back({std::string(row.id), {t.xc - half_pitch, 2.5f, t.xc + half_pitch, row.y}});
        if (first_band)
            for (int db = -12; db <= 12; db += 6) {
                const float y = t.cap_y(static_cast<float>(db + 12) / 24.0f);
                out.push_back({std::to_string(db) + " dB", {t.xc - 8.5f, y - 2.5f, t.xc - 2.8f, y + 2.5f}});
            }
        first_band = false;
    }
    return out;
}

}  // namespace legend

// Every legend reads at the default window: figures at least 8 pixels tall, printed near the full
// print colour on the dark plate, each clear of its neighbours.
TEST(PanelArt, LegendsReadAtTheDefaultSize) {
    for (const auto side : {legend::Side::Left, legend::Side::Right}) {
        const char* s = side == legend::Side::Left ? "l" : "r";
        const auto full = vrk::gui::decode_png(read_file(fs::path(KUV_ART_DIR) / (std::string("vrkh47-bg-") + s + ".png")));
        ASSERT_TRUE(full.has_value());
        const auto small = vrk::gui::resize_lanczos3(*full, 1315, 219);
        for (const legend::Legend& g : legend::legends_of(side)) {
            const legend::Ink ink = legend::ink_in(small, g.box, legend::PX_PER_UNIT);
            EXPECT_GE(ink.rows, 8) << s << " " << g.what;
            EXPECT_GE(ink.peak, 190) << s << " " << g.what;
            EXPECT_FALSE(ink.touches_edge) << s << " " << g.what << ": runs into its neighbours";
        }
    }
}

// No printed ink inside any fader slot: the slots are dark all through, on the full-size plate.
TEST(PanelArt, NoLegendInAFaderSlot) {
    for (const auto side : {legend::Side::Left, legend::Side::Right}) {
        const char* s = side == legend::Side::Left ? "l" : "r";
        const auto full = vrk::gui::decode_png(read_file(fs::path(KUV_ART_DIR) / (std::string("vrkh47-bg-") + s + ".png")));
        ASSERT_TRUE(full.has_value());
        const float px = static_cast<float>(full->width) / vrk::panel::PANEL_WIDTH;
        for (const auto& row : vrk::panel::layout_of(side).rows) {
            const legend::Ink ink = legend::ink_in(*full, {row.x, row.y, row.x + row.w, row.y + row.h}, px);
            EXPECT_EQ(ink.rows, 0) << s << " " << row.id << ": ink at row " << ink.top;
        }
    }
}

TEST(PanelArt, SecondRunGivesIdenticalBytes) {
    const fs::path dir = fs::temp_directory_path() / ("panel-art-" + std::to_string(::getpid()));
    const std::string cmd = std::string(KUV_ART_PROGRAM) + " " + dir.string() + " " + KUV_ART_FONTS;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const Expected& e : expected_pictures())
        EXPECT_TRUE(read_file(dir / e.name) == read_file(fs::path(KUV_ART_DIR) / e.name)) << e.name;
    fs::remove_all(dir);
}

}  // namespace
