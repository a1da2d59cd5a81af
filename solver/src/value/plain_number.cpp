// Strict plain decimal numbers: a fixed grammar, then an exact conversion.
#include "solver/value/plain_number.hpp"

#include <charconv>
#include <cstddef>
#include <limits>
#include <string>
#include <system_error>

namespace solver {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// lower must already be lower case; only ASCII capitals in text are folded, so "INF" matches
// "inf".
bool equals_ignoring_case(std::string_view text, std::string_view lower) noexcept {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// Decimal exponent of the leading significant digit, to tell overflow from
// underflow when the conversion reports a value out of range.
long leading_exponent(std::string_view mantissa, long exponent) noexcept {
    long position = 0;  // exponent of the digit being read
    // For "0.00123" the first digit stands at position 0, the zeros bring it to -3, and the 1
    // returns -3 plus the exponent; an all-zero mantissa returns 0, which the caller counts as
    // underflow.
    const std::size_t point = mantissa.find('.');
    const std::size_t int_digits = point == std::string_view::npos ? mantissa.size() : point;
    position = static_cast<long>(int_digits) - 1;
    for (char c : mantissa) {
        if (c == '.') continue;
        if (c != '0') return position + exponent;
        --position;
    }
    return 0;
}

}  // namespace

std::optional<double> parse_plain_number(std::string_view text) noexcept {
    bool negative = false;
    std::string_view body = text;
    // The sign is stripped here and reapplied at the end, since from_chars takes no leading plus.
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        return sign * std::numeric_limits<double>::infinity();
    }
    // NaN keeps no sign: "-nan" gives a plain quiet NaN.
    if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

    // digits [ '.' digits ] [ ('e'|'E') [sign] digits ], at least one mantissa digit.
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
    }
    // Text with no mantissa digit, such as "." or "e5", is rejected, as is an exponent marker with
    // no digits after it.
    if (mantissa_digits == 0) return std::nullopt;
    const std::size_t mantissa_end = i;
    long exponent = 0;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) exp_negative = body[i++] == '-';
        const std::size_t exp_start = i;
        while (i < body.size() && is_digit(body[i])) {
            if (exponent < 100000) exponent = exponent * 10 + (body[i] - '0');  // saturates far beyond the range
            ++i;
        }
        if (i == exp_start) return std::nullopt;
        if (exp_negative) exponent = -exponent;
    }
    // Anything left over, such as "1.5x", fails the whole parse.
    if (i != body.size()) return std::nullopt;

    double value = 0.0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // An out-of-range result is a signed infinity when the leading digit's exponent is above 0
        // and a signed zero otherwise: "1e400" gives infinity and "1e-400" gives 0.
        const bool overflow = leading_exponent(body.substr(0, mantissa_end), exponent) > 0;
        return sign * (overflow ? std::numeric_limits<double>::infinity() : 0.0);
    }
    if (ec != std::errc{} || end != body.data() + body.size()) return std::nullopt;
    return sign * value;
}

}  // namespace solver
