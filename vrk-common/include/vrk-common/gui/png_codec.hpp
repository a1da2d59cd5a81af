// PNG to RGBA and back, through libpng.
//
// Decoding accepts any PNG libpng reads (palette, grey, 16-bit, interlaced) and gives 8-bit RGBA
// with straight alpha. Encoding writes 8-bit RGB or RGBA, not interlaced, with only the IHDR, IDAT
// and IEND chunks, and gives the same bytes for the same picture on every run.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vrk-common/gui/rgba_image.hpp"

namespace vrk::gui {

// Pictures above this many pixels are refused before any memory is taken for them.
inline constexpr std::uint64_t PNG_MAX_PIXELS = 64ull * 1024 * 1024;

std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> bytes);

enum class PngColour { Rgb, Rgba };

// `Rgb` drops the alpha channel. `level` is the zlib compression level 0..9.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImage& image, PngColour colour,
                                                                 int level = 6);

}  // namespace vrk::gui
