// Component value texts in schematic notation: 4k7 = 4700 Ω, 2n2 = 2.2 nF.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "solver/value/unit_table.hpp"

namespace solver {

// The first table letter that follows a non-empty run of ASCII digits and is
// followed only by ASCII digits decides: multiplier × (integer + fraction).
// Without such a letter the whole text is read as a plain number.
std::optional<double> parse_rkm_value(std::string_view text, std::span<const UnitEntry> table) noexcept;

// Farads: trimmed, CAP_UNITS.
std::optional<double> parse_capacitance(std::string_view text) noexcept;
// Henries: trimmed, IND_UNITS.
std::optional<double> parse_inductance(std::string_view text) noexcept;
// Ohms: cut before the first '/', trimmed, RES_UNITS ("10k /1%" is 10000).
std::optional<double> parse_resistance(std::string_view text) noexcept;

// Removes leading and trailing Unicode white space.
std::string_view trim_unicode(std::string_view text) noexcept;

}  // namespace solver
