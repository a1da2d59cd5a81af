// Small text helpers shared by the parameter texts.
#include "pfw/text_util.hpp"

#include <charconv>
#include <cmath>

namespace pfw {
namespace {

bool is_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// ASCII-only lowering; bytes outside A-Z compare exactly in iequals.
char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view trim(std::string_view s) noexcept {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Requires the whole string to be one finite number in decimal or exponent form. One leading '+'
// is stripped because from_chars refuses it, but "++1" is still refused.
std::optional<double> parse_double(std::string_view s) noexcept {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v,
                                         std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  // from_chars also reads "inf" and "nan"; only digits may make a number here.
  for (char c : s) {
    if (c == 'i' || c == 'I' || c == 'n' || c == 'N') return std::nullopt;
  }
  return v;
}

// Takes the longest prefix of digits, signs, dots and exponent letters, then shortens it until
// parse_double accepts: "1e5x" gives 1e5, "2e" falls back to "2", and "-3.5-" gives -3.5. A
// leading space ends the prefix at once, so callers trim first.
std::optional<double> parse_leading_double(std::string_view s) noexcept {
  std::size_t n = 0;
  while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || s[n] == '+' || s[n] == '-' ||
                          s[n] == '.' || s[n] == 'e' || s[n] == 'E')) {
    ++n;
  }
  for (; n > 0; --n) {
    if (auto v = parse_double(s.substr(0, n))) return v;
  }
  return std::nullopt;
}

}  // namespace pfw
