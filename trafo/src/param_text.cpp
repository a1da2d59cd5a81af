// Reading the transformer's key = value parameter texts.
#include "trafo/param_text.hpp"

#include <charconv>
#include <optional>

namespace trafo {
namespace {

// The same six characters that std::isspace accepts in the C locale.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Strips both ends; a view of only blanks becomes empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// A whole decimal number with an optional sign ("+1e6", "-0.5", "inf"); anything left over rejects it.
std::optional<double> parse_number(std::string_view s) {
    // from_chars takes a leading '-' but no '+', so a '+' is stripped first; "+1e6" becomes "1e6".
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        // Without this check "+-5" would reach from_chars as "-5" and be accepted.
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // An out-of-range value such as "1e999" sets ec, and trailing text such as "5 V" leaves end
    // short of the view's end; both reject the number.
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

TrafoParamMap read_param_text(std::string_view text) {
    TrafoParamMap params;
    while (!text.empty()) {
        // When no line feed remains, substr takes the rest of the text, so a final line without
        // one is still read.
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The comment is cut before '=' is searched, so "# a = 1" yields nothing and "a = 1 #
        // note" yields 1.
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = trim(line);
        // Only the first '=' splits, so in "a = b = 1" the value text "b = 1" fails to parse and
        // the line is skipped.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const auto value = parse_number(trim(line.substr(eq + 1)));
        if (!value) continue;
        // insert_or_assign lets a later line with the same key replace the earlier value; "= 5"
        // stores under an empty key.
        params.insert_or_assign(std::string(trim(line.substr(0, eq))), *value);
    }
    return params;
}

std::expected<double, std::string> trafo_param(const TrafoParamMap& params, std::string_view key) {
    // The transparent std::less<> comparator lets find take the string_view without building a
    // std::string.
    const auto it = params.find(key);
    if (it == params.end()) return std::unexpected("params.txt: chýba `" + std::string(key) + "`");
    return it->second;
}

}  // namespace trafo
