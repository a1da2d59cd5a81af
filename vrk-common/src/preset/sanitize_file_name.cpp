// Makes a typed preset or category name safe as a file or folder name on every system.
#include <array>
#include <string>
#include <vector>

#include "vrk-common/preset/preset_json.hpp"
#include "vrk-common/preset/preset_store.hpp"

namespace vrk {

namespace {

// The limit counts code points, not bytes, and applies after replacement.
constexpr std::size_t MAX_NAME_CHARS = 64;
constexpr char32_t REPLACEMENT = U'_';
// Lies above every code point, so it cannot collide with a decoded character.
constexpr char32_t INVALID = 0xFFFFFFFF;  // a byte that is not part of well-formed UTF-8

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// C0 controls, DEL, C1 controls, invalid bytes and the characters reserved in Windows file names
// all become "_".
bool is_replaced(char32_t c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == INVALID) return true;
    constexpr std::u32string_view reserved = U"<>:\"/\\|?*";
    return reserved.find(c) != std::u32string_view::npos;
}

// Decodes UTF-8; each byte of a malformed sequence becomes INVALID (and later "_").
std::vector<char32_t> decode(std::string_view s) {
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Takes the length from the lead byte, then checks the slice with is_valid_utf8, so an
        // overlong, surrogate or cut-off sequence falls back to INVALID one byte at a time. For
        // example, E0 80 at the end exceeds the remaining input, so each byte becomes INVALID.
        std::size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (len == 0 || i + len > s.size() || !is_valid_utf8(s.substr(i, len))) {
            out.push_back(INVALID);
            ++i;
            continue;
        }
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

void encode(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Drops leading and trailing elements that match; input where every element matches becomes empty.
template <class Pred>
void trim(std::vector<char32_t>& v, Pred drop) {
    std::size_t b = 0, e = v.size();
    while (b < e && drop(v[b])) ++b;
    while (e > b && drop(v[e - 1])) --e;
    v.assign(v.begin() + static_cast<std::ptrdiff_t>(b), v.begin() + static_cast<std::ptrdiff_t>(e));
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Only ASCII letters fold, so "é" and "É" name different categories.
bool same_category(std::string_view a, std::string_view b) noexcept { return equals_ignoring_ascii_case(a, b); }

// Decodes, trims white space, replaces forbidden characters, cuts to 64 code points, then trims
// dots and white space again because the cut can expose them. It then encodes and prefixes device
// names. For example, " a/b. " gives "a_b", "CON" gives "_CON", and "..." gives "", which
// save_preset rejects.
std::string sanitize_file_name(std::string_view name) {
    auto chars = decode(name);
    trim(chars, is_white_space);
    for (auto& c : chars)
        if (is_replaced(c)) c = REPLACEMENT;
    if (chars.size() > MAX_NAME_CHARS) chars.resize(MAX_NAME_CHARS);
    trim(chars, [](char32_t c) { return c == U'.' || is_white_space(c); });
    std::string out;
    for (const char32_t c : chars) encode(out, c);
    constexpr std::array<std::string_view, 11> device_names = {"con",  "prn",  "aux",  "nul",  "com1", "com2",
                                                               "com3", "com4", "lpt1", "lpt2", "lpt3"};
    for (const auto device : device_names)
        if (equals_ignoring_ascii_case(out, device)) return "_" + out;
    return out;
}

}  // namespace vrk
