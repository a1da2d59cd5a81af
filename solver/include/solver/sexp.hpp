// The S-expression tree of a netlist text and its one-pass reader.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace solver {

// One node of the tree: an atom (a text) or a list of nodes in text order.
// Trees may nest arbitrarily deep, so destruction walks them with an explicit
// stack instead of recursing. Copying is not offered for the same reason.
struct Sexp {
    bool is_list = false;
    std::string atom;         // the text, when !is_list
    std::vector<Sexp> items;  // the elements, when is_list

    static Sexp make_atom(std::string text) { return Sexp{false, std::move(text), {}}; }
    static Sexp make_list() { return Sexp{true, {}, {}}; }

    Sexp() = default;
    Sexp(bool list, std::string text, std::vector<Sexp> elements)
        : is_list(list), atom(std::move(text)), items(std::move(elements)) {}
    Sexp(const Sexp&) = delete;
    Sexp& operator=(const Sexp&) = delete;
    Sexp(Sexp&&) noexcept = default;
    Sexp& operator=(Sexp&& other) noexcept;
    ~Sexp();
};

// Reads `text` once with a stack of open lists; the result is the last complete
// top-level list. Errors: "prázdny vstup", "atóm mimo zoznamu", "nevyvážená )",
// and, for bytes that are not UTF-8, "netlist: neplatné UTF-8 na bajte {}".
std::expected<Sexp, std::string> read_sexpr(std::string_view text);

// True for the characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c) noexcept;

}  // namespace solver
