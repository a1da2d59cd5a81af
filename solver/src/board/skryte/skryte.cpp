// Descrambling, list splitting and the stop on broken board data.
#include "solver/board/skryte.hpp"

#include <cstdio>
#include <cstdlib>

#include "solver/board/skryte_scheme.hpp"
#include "solver/sexp.hpp"
#include "solver/utf8.hpp"

namespace solver::board {
namespace {

// Turns scrambled byte runs back into text, splits name lists and stops the program on bad board
// data. apply runs skryte_apply over a run into a new string of the same length. descramble_str
// and descramble_netlist differ only in the abort message used when the result is not valid UTF-8.
// scramble runs skryte_apply in place on plain text.
std::string apply(std::span<const std::uint8_t> run) {
    std::string out(run.size(), '\0');
    skryte_apply(run.data(), reinterpret_cast<std::uint8_t*>(out.data()), run.size());
    return out;
}

}  // namespace

// Flushes stderr before abort(), which skips normal shutdown, so the message is written before the
// process ends.
void board_data_violation(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

std::string descramble_str(std::span<const std::uint8_t> run) {
    std::string text = apply(run);
    if (first_invalid_utf8(text)) board_data_violation("skr");
    return text;
}

std::string descramble_netlist(std::span<const std::uint8_t> run) {
    std::string text = apply(run);
    if (first_invalid_utf8(text)) board_data_violation("netlist");
    return text;
}

std::string scramble(std::string_view text) {
    std::string out(text);
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    skryte_apply(bytes, bytes, out.size());
    return out;
}

// Runs of white space separate names, and leading or trailing space adds none. "  a  b " gives [a,
// b], and empty or all-space text gives an empty list. The views point into text, so they are
// valid only while it lives.
std::vector<std::string_view> split_names(std::string_view text) {
    std::vector<std::string_view> names;
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < text.size()) {
        const std::size_t here = pos;
        const char32_t c = decode_utf8_at(text, pos);
        if (is_unicode_white_space(c)) {
            if (start != std::string_view::npos) names.push_back(text.substr(start, here - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = here;
        }
    }
    // Keeps a last name that runs to the end of text with no white space after it.
    if (start != std::string_view::npos) names.push_back(text.substr(start));
    return names;
}

}  // namespace solver::board
