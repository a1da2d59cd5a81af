// Schematic value codes: the unit letter stands in for the decimal point.
#include "solver/value/rkm_value.hpp"

#include <charconv>
#include <cstdint>
#include <system_error>

#include "solver/sexp.hpp"
#include "solver/utf8.hpp"
#include "solver/value/plain_number.hpp"

namespace solver {
namespace {

// Empty text counts as all digits, so a code ending in its unit letter passes the check on the
// digits after it.
bool all_ascii_digits(std::string_view text) noexcept {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// UTF-8 bytes of one scalar value, kept in a small fixed buffer.
class Utf8Letter {
public:
    // Encodes the scalar in one to four bytes by the standard UTF-8 ranges, so the letter can be
    // searched for directly in UTF-8 text.
    explicit Utf8Letter(char32_t c) noexcept {
        const auto cp = static_cast<std::uint32_t>(c);
        if (cp < 0x80) {
            put(cp);
        } else if (cp < 0x800) {
            put(0xC0 | (cp >> 6));
            put(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            put(0xE0 | (cp >> 12));
            put(0x80 | ((cp >> 6) & 0x3F));
            put(0x80 | (cp & 0x3F));
        } else {
            put(0xF0 | (cp >> 18));
            put(0x80 | ((cp >> 12) & 0x3F));
            put(0x80 | ((cp >> 6) & 0x3F));
            put(0x80 | (cp & 0x3F));
        }
    }
    std::string_view view() const noexcept { return {bytes_, size_}; }

private:
    void put(std::uint32_t byte) noexcept { bytes_[size_++] = static_cast<char>(byte); }
    char bytes_[4] = {};
    std::size_t size_ = 0;
};

// A run of ASCII digits as a double; out of range counts as a reading failure.
std::optional<double> read_digits(std::string_view digits) noexcept {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> parse_rkm_value(std::string_view text, std::span<const UnitEntry> table) noexcept {
    // Entries are tried in table order and the first that fits wins; if none fits, the text is
    // read as a plain number.
    for (const UnitEntry& entry : table) {
        const Utf8Letter utf8(entry.letter);
        const std::string_view letter = utf8.view();
        const std::size_t pos = text.find(letter);
        if (pos == std::string_view::npos) continue;
        const std::string_view before = text.substr(0, pos);
        // The entry is skipped when the letter leads the text or when either side holds a
        // non-digit; an empty after is allowed.
        const std::string_view after = text.substr(pos + letter.size());
        // Only the first occurrence of a letter is examined.
        if (pos == 0 || !all_ascii_digits(before) || !all_ascii_digits(after)) continue;

        const auto integer = read_digits(before);
        // A digit run that fails to convert ends the parse at once, without trying later entries.
        if (!integer) return std::nullopt;
        double fraction = 0.0;
        if (!after.empty()) {
            const auto digits = read_digits(after);
            if (!digits) return std::nullopt;
            double scale = 1.0;
            // The fraction is the after digits divided by 10 to the power of their count: with a
            // multiplier of 1000, "4k7" gives 4.7 times 1000, that is 4700, and "4k70" gives the
            // same.
            for (std::size_t i = 0; i < after.size(); ++i) scale *= 10.0;
            fraction = *digits / scale;
        }
        return entry.multiplier * (*integer + fraction);
    }
    return parse_plain_number(text);
}

std::string_view trim_unicode(std::string_view text) noexcept {
    // Invalid UTF-8 cannot be decoded, so only the space and the ASCII controls from tab through
    // carriage return are trimmed.
    if (first_invalid_utf8(text)) {
        // Not decodable: only ASCII white space is recognised.
        const auto ascii_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        while (!text.empty() && ascii_space(text.front())) text.remove_prefix(1);
        while (!text.empty() && ascii_space(text.back())) text.remove_suffix(1);
        return text;
    }
    std::size_t first = text.size();
    std::size_t last_end = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        // decode_utf8_at moves pos past the scalar; white space is skipped, so first ends up at
        // the start of the first other scalar and last_end at the end of the last one.
        const char32_t c = decode_utf8_at(text, pos);
        if (is_unicode_white_space(c)) continue;
        if (first == text.size()) first = start;
        last_end = pos;
    }
    // Text made only of white space gives an empty view at its start.
    if (first == text.size()) return text.substr(0, 0);
    return text.substr(first, last_end - first);
}

std::optional<double> parse_capacitance(std::string_view text) noexcept {
    return parse_rkm_value(trim_unicode(text), CAP_UNITS);
}

std::optional<double> parse_inductance(std::string_view text) noexcept {
    return parse_rkm_value(trim_unicode(text), IND_UNITS);
}

std::optional<double> parse_resistance(std::string_view text) noexcept {
    // Anything from the first slash on is dropped before trimming; with no slash, npos keeps the
    // whole text.
    const std::size_t slash = text.find('/');
    return parse_rkm_value(trim_unicode(text.substr(0, slash)), RES_UNITS);
}

}  // namespace solver
