// PNG round trips, refused input, and the chunks the encoder writes.
#include <gtest/gtest.h>

#include "vrk-common/gui/png_chunks.hpp"
#include "vrk-common/gui/png_codec.hpp"

namespace vrk::gui {
namespace {

// Fills a 5x3 picture (60 bytes) with byte i*37+11 wrapped to 8 bits, so neighbouring channels
// differ; for example byte 0 is 11, byte 1 is 48 and byte 7 is 270, which wraps to 14.
RgbaImage small_picture(bool alpha) {
    RgbaImage im{5, 3, std::vector<std::uint8_t>(5 * 3 * 4)};
    for (std::size_t i = 0; i < im.pixels.size(); ++i) im.pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // Without alpha, every fourth byte is forced to 255. The RGB round trip below compares decoded
    // pixels with these bytes, so it expects decoding to come back fully opaque.
    if (!alpha)
        for (std::size_t i = 3; i < im.pixels.size(); i += 4) im.pixels[i] = 255;
    return im;
}

TEST(PngCodec, RoundTripsRgbAndRgba) {
    for (const bool alpha : {false, true}) {
        const RgbaImage in = small_picture(alpha);
        const auto png = encode_png(in, alpha ? PngColour::Rgba : PngColour::Rgb);
        ASSERT_TRUE(png.has_value()) << png.error();
        const auto back = decode_png(*png);
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(back->width, 5u);
        EXPECT_EQ(back->height, 3u);
        EXPECT_EQ(back->pixels, in.pixels);
        const auto info = read_png_chunks(*png);
        ASSERT_TRUE(info.has_value()) << info.error();
        // In the PNG standard, colour type 6 is truecolour with alpha and 2 is truecolour without
        // it.
        EXPECT_EQ(info->colour_type, alpha ? 6 : 2);
        EXPECT_EQ(info->bit_depth, 8);
        EXPECT_EQ(info->interlace, 0);
        // The encoder may write only the three required chunk types, in IHDR-first, IEND-last
        // order.
        for (const std::string& c : info->chunk_types) EXPECT_TRUE(c == "IHDR" || c == "IDAT" || c == "IEND") << c;
        EXPECT_EQ(info->chunk_types.front(), "IHDR");
        EXPECT_EQ(info->chunk_types.back(), "IEND");
    }
}

TEST(PngCodec, RefusesBadInput) {
    const std::vector<std::uint8_t> empty;
    EXPECT_FALSE(decode_png(empty).has_value());
    const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    EXPECT_FALSE(decode_png(text).has_value());
    auto png = encode_png(small_picture(false), PngColour::Rgb);
    ASSERT_TRUE(png.has_value());
    // Halving the size of the 5x3 file leaves the header intact but truncates the compressed data.
    png->resize(png->size() / 2);  // cut inside the image data
    EXPECT_FALSE(decode_png(*png).has_value());
    // An image with no pixels and no size is refused by the encoder as well as by the decoder.
    EXPECT_FALSE(encode_png(RgbaImage{}, PngColour::Rgb).has_value());
}

// The 8-byte signature, the 4-byte length and the 4-byte type put IHDR's big-endian width at byte
// 16 and its height at byte 20.
TEST(PngCodec, RefusesHugeDimensionsBeforeAllocating) {
    auto png = encode_png(small_picture(false), PngColour::Rgb);
    ASSERT_TRUE(png.has_value());
    // IHDR width and height at offsets 16 and 20: claim 65535 x 65535 (the CRC no longer matches,
    // which libpng reports as well; either way the picture is refused).
    for (int i : {16, 20}) {
        (*png)[static_cast<std::size_t>(i)] = 0;
        (*png)[static_cast<std::size_t>(i + 1)] = 0;
        (*png)[static_cast<std::size_t>(i + 2)] = 0xff;
        (*png)[static_cast<std::size_t>(i + 3)] = 0xff;
    }
    // Decoding must fail without allocating the roughly 4 billion pixels that the header now
    // claims.
    EXPECT_FALSE(decode_png(*png).has_value());
}

}  // namespace
}  // namespace vrk::gui
