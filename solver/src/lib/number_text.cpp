// Shortest round-trip double texts built from std::to_chars digits.
#include "solver/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace solver {
namespace {

// For example, 1234.5 gives digits "12345" and exponent 3.
struct Digits {
    bool negative = false;
    std::string digits;  // significant digits without the point
    int exponent = 0;    // value = 0.d1d2… × 10^(exponent + 1)
};

// `to_chars` in scientific form with no precision gives the shortest round-trip digits. For
// example, -0.00125 becomes "-1.25e-03", which yields negative, "125" and -3.
Digits shortest_digits(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    Digits d;
    if (!text.empty() && text.front() == '-') {
        d.negative = true;
        text.remove_prefix(1);
    }
    const auto e = text.find('e');
    for (char c : text.substr(0, e)) {
        if (c != '.') d.digits.push_back(c);
    }
    const std::string_view exp_text = text.substr(e + 1);
    // The exponent text may start with '+' or '-'. Only '+' is skipped, because `from_chars`
    // accepts a leading minus but not a plus.
    std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0), exp_text.data() + exp_text.size(),
                    d.exponent);
    return d;
}

std::string special(double value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-inf" : "inf";
}

// The exponent is written without '+' or leading zeros. For example, "125" with -3 gives
// "1.25e-3".
std::string exponent_form(const Digits& d) {
    std::string out = d.negative ? "-" : "";
    out += d.digits.front();
    if (d.digits.size() > 1) out.append(".").append(d.digits, 1);
    out += "e" + std::to_string(d.exponent);
    return out;
}

std::string decimal_form(const Digits& d, bool whole_with_point) {
    std::string out = d.negative ? "-" : "";
    // A negative exponent adds -exponent-1 zeros after "0.". For example, "125" with -3 gives
    // "0.00125".
    if (d.exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += d.digits;
        return out;
    }
    const auto int_len = static_cast<std::size_t>(d.exponent) + 1;
    // When all digits fit before the point, zeros pad to the integer length. For example, "15"
    // with exponent 2 gives "150", or "150.0" when `whole_with_point` is set.
    if (d.digits.size() <= int_len) {
        out += d.digits;
        out.append(int_len - d.digits.size(), '0');
        if (whole_with_point) out += ".0";
    } else {
        // Otherwise the point splits the digits. For example, "12345" with integer length 4 gives
        // "1234.5".
        out.append(d.digits, 0, int_len).append(".").append(d.digits, int_len);
    }
    return out;
}

}  // namespace

std::string debug_double(double value) {
    if (!std::isfinite(value)) return special(value);
    const Digits d = shortest_digits(value);
    const double magnitude = std::fabs(value);
    // Zero is exempt, so 0.0 prints as "0.0" and -0.0 as "-0.0".
    if (magnitude != 0.0 && (magnitude >= 1e16 || magnitude < 1e-4)) return exponent_form(d);
    return decimal_form(d, true);
}

std::string exp_double(double value) {
    if (!std::isfinite(value)) return special(value);
    return exponent_form(shortest_digits(value));
}

// Never uses an exponent and adds no ".0", so 20 gives "20". Tiny values expand into long runs of
// zeros.
std::string plain_double(double value) {
    if (!std::isfinite(value)) return special(value);
    return decimal_form(shortest_digits(value), false);
}

}  // namespace solver
