// The strict plain-number reading of value texts.
#pragma once

#include <optional>
#include <string_view>

namespace solver {

// Reads the whole text as a decimal number: an optional sign, then either
// "inf", "infinity" or "nan" (any letter case), or digits with an optional
// point (at least one digit on either side) and an optional exponent
// ("e"/"E", optional sign, digits). Nothing else is accepted: no white space,
// no hexadecimal, no "nan(…)". Magnitudes beyond the double range read as
// ±inf, below it as ±0.
std::optional<double> parse_plain_number(std::string_view text) noexcept;

}  // namespace solver
