// Test tooling: values written in the schematic notation (4k7, 2n2, 100, 10u).
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace solver::board::test_tools {

// Reads a resistance or capacitance; the unit letter may stand in place of the
// decimal point or at the end. Nothing for any other text.
inline std::optional<double> rkm_value(std::string_view text) {
    struct Unit {
        char letter;
        double multiplier;
    };
    constexpr Unit units[] = {{'R', 1.0}, {'k', 1e3}, {'K', 1e3}, {'M', 1e6},
                              {'u', 1e-6}, {'n', 1e-9}, {'p', 1e-12}};
    const auto digits = [](std::string_view s) {
        for (char c : s) {
            if (c < '0' || c > '9') return false;
        }
        return true;
    };
    for (const Unit& unit : units) {
        const auto pos = text.find(unit.letter);
        if (pos == std::string_view::npos || pos == 0) continue;
        const std::string_view whole = text.substr(0, pos);
        const std::string_view frac = text.substr(pos + 1);
        if (!digits(whole) || !digits(frac)) continue;
        double value = 0.0;
        std::from_chars(whole.data(), whole.data() + whole.size(), value);
        double fraction = 0.0;
        if (!frac.empty()) {
            std::from_chars(frac.data(), frac.data() + frac.size(), fraction);
            for (std::size_t i = 0; i < frac.size(); ++i) fraction /= 10.0;
        }
        return unit.multiplier * (value + fraction);
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace solver::board::test_tools
