// Lanczos-3 resampling: constant pictures stay exact, sizes, and agreement with Pillow's LANCZOS.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "vrk-common/gui/lanczos.hpp"
#include "vrk-common/gui/png_codec.hpp"

namespace vrk::gui {
namespace {

// Fills every pixel with the same four channel values. The size is computed in size_t so it cannot
// overflow.
RgbaImage filled(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    RgbaImage im{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (std::size_t i = 0; i < im.pixels.size(); i += 4) {
        im.pixels[i] = r;
        im.pixels[i + 1] = g;
        im.pixels[i + 2] = b;
        im.pixels[i + 3] = a;
    }
    return im;
}

// A deterministic picture with smooth gradients, edges and fine detail.
RgbaImage test_picture(std::uint32_t w, std::uint32_t h) {
    // A fixed seed makes the picture identical on every run. Channel 0 is a left-to-right ramp,
    // channel 1 a 7 x 5 checker of 20 and 230, channel 2 the top byte of a linear congruential
    // sequence, and alpha is opaque.
    RgbaImage im{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            std::uint8_t* p = im.at(x, y);
            p[0] = static_cast<std::uint8_t>((x * 255) / w);
            p[1] = static_cast<std::uint8_t>(((x / 7 + y / 5) % 2) ? 230 : 20);
            p[2] = static_cast<std::uint8_t>(seed >> 24);
            p[3] = 255;
        }
    return im;
}

// Covers the background's real reduction, uneven enlargement, heavy reduction, enlargement of a
// single pixel and a change of one pixel. A flat input must come out exactly flat, so any weight
// that does not sum to one or any rounding drift shows up as an off-by-one value.
TEST(Lanczos, ConstantPictureStaysExact) {
    struct Case { std::uint32_t w, h, tw, th; };
    const Case cases[] = {{3945, 658, 1315, 219}, {17, 9, 40, 31}, {100, 100, 3, 1}, {1, 1, 7, 5}, {64, 64, 63, 65}};
    for (const Case& c : cases) {
        // The half-transparent case checks that colour is not darkened or brightened by alpha.
        for (const std::uint8_t a : {std::uint8_t{255}, std::uint8_t{128}}) {
            const RgbaImage out = resize_lanczos3(filled(c.w, c.h, 201, 7, 255, a), c.tw, c.th);
            ASSERT_EQ(out.width, c.tw);
            ASSERT_EQ(out.height, c.th);
            for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
                ASSERT_EQ(out.pixels[i], 201) << c.w << "x" << c.h << " -> " << c.tw << "x" << c.th;
                ASSERT_EQ(out.pixels[i + 1], 7);
                ASSERT_EQ(out.pixels[i + 2], 255);
                ASSERT_EQ(out.pixels[i + 3], a);
            }
        }
    }
}

// An unchanged size must reproduce the pixels exactly. A zero width gives an image with no pixels.
TEST(Lanczos, SameSizeCopiesAndZeroSizeIsEmpty) {
    const RgbaImage in = test_picture(31, 17);
    EXPECT_EQ(resize_lanczos3(in, 31, 17).pixels, in.pixels);
    const RgbaImage zero = resize_lanczos3(in, 0, 17);
    EXPECT_EQ(zero.width, 0u);
    EXPECT_TRUE(zero.pixels.empty());
}

TEST(Lanczos, TransparentPixelsLendNoColour) {
    // The left half is invisible white and the right half opaque (10, 20, 30). The picture is
    // enlarged to twice its width.
    RgbaImage in = filled(8, 1, 255, 255, 255, 0);  // invisible white
    for (std::uint32_t x = 4; x < 8; ++x) {
        std::uint8_t* p = in.at(x, 0);
        p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 255;
    }
    const RgbaImage out = resize_lanczos3(in, 16, 1);
    for (std::uint32_t x = 0; x < 16; ++x) {
        const std::uint8_t* p = out.at(x, 0);
        // Nearly invisible pixels are skipped because their colour carries almost no weight.
        if (p[3] > 8) {
            EXPECT_LE(p[0], 20) << x;  // white would pull it towards 255; ringing alone stays small
            EXPECT_LE(p[2], 40) << x;
        }
    }
}

// Pillow, run by Debian's /usr/bin/python3, is the independent reference.
TEST(Lanczos, WithinTwoOfPillow) {
    // The test is skipped when the interpreter or its imaging module is missing. std::system
    // returns nonzero when the import fails.
    const char* python = "/usr/bin/python3";
    if (!std::filesystem::exists(python) ||
        std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-pil is not installed";
    // A per-process directory keeps parallel runs from overwriting each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("lanczos-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case { std::uint32_t w, h, tw, th; };
    const Case cases[] = {{3945, 658, 1315, 219}, {50, 40, 123, 97}, {200, 60, 37, 11}};
    for (const Case& c : cases) {
        const RgbaImage in = test_picture(c.w, c.h);
        const auto png = encode_png(in, PngColour::Rgb, 1);
        ASSERT_TRUE(png.has_value());
        const auto src = dir / "in.png";
        const auto ref = dir / "ref.png";
        std::ofstream(src, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                   static_cast<std::streamsize>(png->size()));
        // The file paths are passed as arguments, and the script reads them from sys.argv.
        const std::string cmd = std::string(python) +
                                " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).resize((" +
                                std::to_string(c.tw) + "," + std::to_string(c.th) +
                                "), Image.LANCZOS).save(sys.argv[2])' " + src.string() + " " + ref.string();
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream f(ref, std::ios::binary);
        const std::vector<std::uint8_t> ref_bytes{std::istreambuf_iterator<char>(f), {}};
        const auto expected = decode_png(ref_bytes);
        ASSERT_TRUE(expected.has_value()) << expected.error();
        const RgbaImage got = resize_lanczos3(in, c.tw, c.th);
        ASSERT_EQ(got.width, expected->width);
        ASSERT_EQ(got.height, expected->height);
        // The largest absolute difference over every byte of the output must be at most 2.
        int worst = 0;
        for (std::size_t i = 0; i < got.pixels.size(); ++i)
            worst = std::max(worst, std::abs(int{got.pixels[i]} - int{expected->pixels[i]}));
        EXPECT_LE(worst, 2) << c.w << "x" << c.h << " -> " << c.tw << "x" << c.th;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vrk::gui
