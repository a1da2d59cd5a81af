// An 8-bit RGBA picture in memory, rows top to bottom, straight (not premultiplied) alpha.
#pragma once

#include <cstdint>
#include <vector>

namespace vrk::gui {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes: R, G, B, A

    bool empty() const noexcept { return width == 0 || height == 0; }
    std::uint8_t* at(std::uint32_t x, std::uint32_t y) noexcept {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const noexcept {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
};

}  // namespace vrk::gui
