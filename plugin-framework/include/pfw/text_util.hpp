// Small text helpers shared by the parameter texts: trimming, case-blind comparison, numbers.
#pragma once

#include <optional>
#include <string_view>

namespace pfw {

// Without leading and trailing white space (blank, tab, line breaks, vertical tab, form feed).
std::string_view trim(std::string_view s) noexcept;
// ASCII letters compared without regard to case.
bool iequals(std::string_view a, std::string_view b) noexcept;
// A whole text read as a decimal floating-point number (optional sign, digits, point, exponent);
// no value when anything else is left over or the text is empty. Infinities and NaN are refused.
std::optional<double> parse_double(std::string_view s) noexcept;
// The longest leading decimal number of a text; no value when there is none.
std::optional<double> parse_leading_double(std::string_view s) noexcept;

}  // namespace pfw
