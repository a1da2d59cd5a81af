// The chunk list and header fields of a PNG file, read without decoding the picture.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace vrk::gui {

struct PngChunks {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;  // 2 RGB, 6 RGBA
    int interlace = 0;
    std::vector<std::string> chunk_types;  // in file order
};

std::expected<PngChunks, std::string> read_png_chunks(std::span<const std::uint8_t> bytes);

}  // namespace vrk::gui
