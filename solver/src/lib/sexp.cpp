// One-pass S-expression reader with an explicit stack of open lists.
#include "solver/sexp.hpp"

#include <optional>

#include "solver/utf8.hpp"

namespace solver {

// The old contents are moved into a local and destroyed when the block ends, after the new
// contents are in place. This way they are torn down by the iterative destructor rather than
// through vector assignment. A self-move leaves the object unchanged.
Sexp& Sexp::operator=(Sexp&& other) noexcept {
    if (this != &other) {
        Sexp old(std::move(*this));  // torn down by the non-recursive destructor
        is_list = other.is_list;
        atom = std::move(other.atom);
        items = std::move(other.items);
    }
    return *this;
}

// Each node's children are taken out before the node is popped. Destroying any node therefore
// never recurses, whatever the nesting depth. Children with no items are simply destroyed along
// with the local vector.
Sexp::~Sexp() {
    if (items.empty()) return;
    std::vector<Sexp> pending = std::move(items);
    while (!pending.empty()) {
        std::vector<Sexp> children = std::move(pending.back().items);
        pending.pop_back();  // its items are now empty: no recursion
        for (Sexp& child : children) {
            if (!child.items.empty()) pending.push_back(std::move(child));
        }
    }
}

// The accepted code points are exactly those listed here: 0x09 to 0x0D, 0x20, 0x85, 0xA0, 0x1680,
// 0x2000 to 0x200A, 0x2028, 0x2029, 0x202F, 0x205F and 0x3000.
bool is_unicode_white_space(char32_t c) noexcept {
    if (c >= 0x09 && c <= 0x0D) return true;
    switch (c) {
        case 0x20: case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// The whole text is validated first, so decode_utf8_at can assume every sequence is well formed.
// Lists still open at the end of the text are dropped without an error.
std::expected<Sexp, std::string> read_sexpr(std::string_view text) {
    if (const auto bad = first_invalid_utf8(text)) {
        return std::unexpected("netlist: neplatné UTF-8 na bajte " + std::to_string(*bad));
    }
    std::vector<Sexp> open;
    std::optional<Sexp> result;

    auto finish_atom = [&](std::string atom) -> bool {
        if (open.empty()) return false;
        open.back().items.push_back(Sexp::make_atom(std::move(atom)));
        return true;
    };

    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = decode_utf8_at(text, pos);
        // decode_utf8_at has already moved pos past the character, so continue is enough to skip
        // it.
        if (is_unicode_white_space(c)) continue;
        if (c == U'(') {
            open.push_back(Sexp::make_list());
            continue;
        }
        if (c == U')') {
            if (open.empty()) return std::unexpected(std::string("nevyvážená )"));
            Sexp done = std::move(open.back());
            open.pop_back();
            // A later top-level list replaces the result, so "(a)(b)" returns (b). For "(a)(b",
            // the unclosed (b is dropped and (a) is returned.
            if (open.empty()) {
                result = std::move(done);
            } else {
                open.back().items.push_back(std::move(done));
            }
            continue;
        }
        std::string atom;
        // The quotes are not kept, so the quoted atom "x" ends up the same as the bare atom x.
        if (c == U'"') {
            // A backslash takes the next character literally; the end of the
            // text also ends an unterminated string.
            while (pos < text.size()) {
                const std::size_t at = pos;
                const char32_t q = decode_utf8_at(text, pos);
                if (q == U'"') break;
                if (q == U'\\') {
                    // A backslash that is the last character of the text ends the string.
                    if (pos >= text.size()) break;
                    const std::size_t lit = pos;
                    decode_utf8_at(text, pos);
                    atom.append(text.substr(lit, pos - lit));
                    continue;
                }
                atom.append(text.substr(at, pos - at));
            }
        } else {
            // Decoding into next leaves end before the delimiter, so the next loop pass handles
            // the delimiter itself. A quote inside a bare atom belongs to the atom.
            std::size_t end = pos;
            while (end < text.size()) {
                std::size_t next = end;
                const char32_t b = decode_utf8_at(text, next);
                if (b == U'(' || b == U')' || is_unicode_white_space(b)) break;
                end = next;
            }
            // The atom starts at start because its first character has already been decoded.
            atom.assign(text.substr(start, end - start));
            pos = end;
        }
        // Every atom, quoted or bare, must lie inside an open list.
        if (!finish_atom(std::move(atom))) return std::unexpected(std::string("atóm mimo zoznamu"));
    }
    // Reached for empty or whitespace-only text, and when no top-level list ever closed.
    if (!result) return std::unexpected(std::string("prázdny vstup"));
    return std::move(*result);
}

}  // namespace solver
