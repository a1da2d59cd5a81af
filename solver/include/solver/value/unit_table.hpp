// Unit tables of the schematic value notation, where the unit letter stands in for the decimal point.
#pragma once

#include <array>

namespace solver {

// One unit letter and the multiplier it stands for.
struct UnitEntry {
    char32_t letter;
    double multiplier;
};

// Letters are tried in table order (see parse_rkm_value).
inline constexpr std::array<UnitEntry, 4> CAP_UNITS{{{U'u', 1e-6}, {U'n', 1e-9}, {U'p', 1e-12}, {U'm', 1e-3}}};  // farads
inline constexpr std::array<UnitEntry, 3> IND_UNITS{{{U'm', 1e-3}, {U'u', 1e-6}, {U'n', 1e-9}}};  // henries
inline constexpr std::array<UnitEntry, 4> RES_UNITS{{{U'R', 1.0}, {U'k', 1000.0}, {U'K', 1000.0}, {U'M', 1000000.0}}};  // ohms

}  // namespace solver
