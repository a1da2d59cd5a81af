// Lookups of named child lists in an S-expression list: (name value …).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "solver/sexp.hpp"

namespace solver {

// The first item of `list` that is a non-empty list headed by the atom `name`; none for an atom.
const Sexp* sexp_child(const Sexp& list, std::string_view name);
// The second item of that first child when it is an atom (a later child of the same head is not examined).
std::optional<std::string> sexp_child_value(const Sexp& list, std::string_view name);

}  // namespace solver
