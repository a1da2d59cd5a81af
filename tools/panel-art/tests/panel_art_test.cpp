// The art program's pictures: sizes, PNG forms, knob frames in their cells, and identical bytes on a
// second run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "vrk-common/gui/png_chunks.hpp"
#include "vrk-common/gui/png_codec.hpp"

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

TEST(PanelArt, SecondRunGivesIdenticalBytes) {
    const fs::path dir = fs::temp_directory_path() / ("panel-art-" + std::to_string(::getpid()));
    const std::string cmd = std::string(KUV_ART_PROGRAM) + " " + dir.string() + " " + KUV_ART_FONTS;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const Expected& e : expected_pictures())
        EXPECT_TRUE(read_file(dir / e.name) == read_file(fs::path(KUV_ART_DIR) / e.name)) << e.name;
    fs::remove_all(dir);
}

}  // namespace
