// UTF-8 checking for text that comes from other programs.
#include "window-shell/utf8.hpp"

#include <cstdint>

namespace wsh {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the valid sequence at `s[i]`, or 0 when it is malformed.
std::size_t valid_sequence(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    if (b0 < 0x80) return 1;
    std::size_t len = 0;
    std::uint32_t min = 0;
    std::uint32_t cp = 0;
    // Starting at 0xC2 rejects C0 and C1, whose two-byte forms could only encode values below
    // 0x80; continuation bytes 0x80–0xBF and F5–FF fall through to the final else.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, min = 0x80, cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, min = 0x800, cp = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, min = 0x10000, cp = b0 & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is malformed, so only its lead byte is counted
    // and replaced.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        if ((b & 0xC0u) != 0x80u) return 0;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // Rejects overlong forms (E0 80 80 gives cp 0, below min 0x800), surrogates, and values past
    // 0x10FFFF such as F4 90 80 80, which gives 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

std::string clean(std::string_view bytes, std::size_t max_bytes, bool drop_controls) {
    std::string out;
    out.reserve(std::min(bytes.size(), max_bytes));
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t len = valid_sequence(bytes, i);
        // A malformed byte becomes one replacement and only that byte is skipped, so the next
        // valid byte resynchronises: FF FE gives two replacements.
        std::string_view chunk = len == 0 ? REPLACEMENT : bytes.substr(i, len);
        i += len == 0 ? 1 : len;
        if (len == 1) {
            const auto c = static_cast<std::uint8_t>(chunk[0]);
            // NUL is dropped in both modes; other controls and DEL only when drop_controls is set.
            if (c == 0) continue;
            if (drop_controls && (c < 0x20 || c == 0x7F)) continue;
        }
        // Stops at the first character that would not fit, so the output never exceeds max_bytes
        // and never ends in a split sequence.
        if (out.size() + chunk.size() > max_bytes) break;
        out += chunk;
    }
    return out;
}

}  // namespace

std::string sanitize_utf8(std::string_view bytes, std::size_t max_bytes) { return clean(bytes, max_bytes, false); }

std::string printable_utf8(std::string_view bytes, std::size_t max_bytes) { return clean(bytes, max_bytes, true); }

}  // namespace wsh
