// Number formats and the NR_NODES node list of the Newton diagnostics.
#include "newton_diagnostics.hpp"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "solver/utf8.hpp"

namespace solver::diag {

// printf gives e.g. "1.5e-07" or "3.0e+02"; the exponent is reparsed and printed without sign or
// leading zeros, giving "1.5e-7" and "3.0e2"; a minus sign is kept.
std::string exp_text(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", decimals, value);
    const std::string_view text(buf);
    const auto e = text.find('e');
    // nan and inf have no 'e' and pass through unchanged.
    if (e == std::string_view::npos) return std::string(text);  // nan, inf
    int exponent = 0;
    std::string_view exp_part = text.substr(e + 1);
    if (!exp_part.empty() && exp_part.front() == '+') exp_part.remove_prefix(1);
    std::from_chars(exp_part.data(), exp_part.data() + exp_part.size(), exponent);
    return std::string(text.substr(0, e)) + "e" + std::to_string(exponent);
}

std::string fixed_text(double value, int decimals) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// NR_NODES is read on every call; a list that is not valid UTF-8 yields nothing.
std::string node_values(std::span<const double> x) {
    const char* env = std::getenv("NR_NODES");
    if (env == nullptr) return {};
    const std::string_view list(env);
    if (first_invalid_utf8(list)) return {};
    std::string out;
    std::size_t start = 0;
    // The <= lets the piece after the last comma be read; "3,,+5" yields nodes 3 and 5, since
    // empty pieces are skipped.
    while (start <= list.size()) {
        auto comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        std::string_view piece = list.substr(start, comma - start);
        start = comma + 1;
        if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
        if (piece.empty()) continue;
        std::uint64_t j = 0;
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), j);
        // A piece with anything after the digits, such as "3x", is skipped whole.
        if (ec != std::errc{} || end != piece.data() + piece.size()) continue;
        // Node numbers outside the vector (0 is ground) are left out: the solve goes on.
        if (j == 0 || j > x.size()) continue;
        char buf[512];
        // Node j is x[j - 1], as node 0 is ground.
        std::snprintf(buf, sizeof buf, " n%llu=%+.3f", static_cast<unsigned long long>(j), x[j - 1]);
        out += buf;
    }
    return out;
}

void emit(const std::string& text) { std::fputs(text.c_str(), stderr); }

}  // namespace solver::diag
