// Strict UTF-8 checking and decoding.
#include "solver/utf8.hpp"

#include <cstdint>

namespace solver {
namespace {

// Length of the sequence starting at text[pos], or 0 when it is ill-formed.
std::size_t sequence_length(std::string_view text, std::size_t pos) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t b0 = byte(pos);
    // Each length test below comes before the matching cont calls, so no byte past the end of the
    // text is ever read.
    const std::size_t left = text.size() - pos;
    const auto cont = [&](std::size_t i) { return (byte(pos + i) & 0xC0U) == 0x80U; };
    if (b0 < 0x80U) return 1;
    // Lead bytes 0x80 to 0xC1 are either continuation bytes or the start of overlong two-byte
    // forms, so they fall through and return 0.
    if (b0 >= 0xC2U && b0 <= 0xDFU) return (left >= 2 && cont(1)) ? 2 : 0;
    if (b0 >= 0xE0U && b0 <= 0xEFU) {
        if (left < 3 || !cont(1) || !cont(2)) return 0;
        const std::uint8_t b1 = byte(pos + 1);
        if (b0 == 0xE0U && b1 < 0xA0U) return 0;  // overlong
        if (b0 == 0xEDU && b1 > 0x9FU) return 0;  // surrogate
        return 3;
    }
    if (b0 >= 0xF0U && b0 <= 0xF4U) {
        if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
        const std::uint8_t b1 = byte(pos + 1);
        if (b0 == 0xF0U && b1 < 0x90U) return 0;  // overlong
        if (b0 == 0xF4U && b1 > 0x8FU) return 0;  // above U+10FFFF
        return 4;
    }
    // Reached for lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF.
    return 0;
}

}  // namespace

// Returns the byte offset of the first ill-formed sequence; for example, "a\xC3" gives 1, because
// the two-byte lead has nothing after it.
std::optional<std::size_t> first_invalid_utf8(std::string_view text) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t len = sequence_length(text, pos);
        if (len == 0) return pos;
        pos += len;
    }
    return std::nullopt;
}

// Nothing is checked here: pos must start a well-formed sequence, which read_sexpr ensures by
// validating first. pos advances by the sequence length.
char32_t decode_utf8_at(std::string_view text, std::size_t& pos) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<std::uint8_t>(text[i])); };
    const char32_t b0 = byte(pos);
    if (b0 < 0x80U) {
        pos += 1;
        return b0;
    }
    if (b0 < 0xE0U) {
        // For example, C3 A9 decodes as (0x03 << 6) | 0x29 = 0xE9.
        const char32_t c = ((b0 & 0x1FU) << 6) | (byte(pos + 1) & 0x3FU);
        pos += 2;
        return c;
    }
    if (b0 < 0xF0U) {
        const char32_t c = ((b0 & 0x0FU) << 12) | ((byte(pos + 1) & 0x3FU) << 6) | (byte(pos + 2) & 0x3FU);
        pos += 3;
        return c;
    }
    const char32_t c = ((b0 & 0x07U) << 18) | ((byte(pos + 1) & 0x3FU) << 12) | ((byte(pos + 2) & 0x3FU) << 6) |
                       (byte(pos + 3) & 0x3FU);
    pos += 4;
    return c;
}

}  // namespace solver
