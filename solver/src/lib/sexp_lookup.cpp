// Lookups of named child lists in an S-expression tree.
#include "solver/sexp_lookup.hpp"

namespace solver {

// Returns the first child list whose head is an atom equal to name. Returns nullptr for an atom
// argument or when nothing matches. The pointer points into list.
const Sexp* sexp_child(const Sexp& list, std::string_view name) {
    if (!list.is_list) return nullptr;
    for (const Sexp& item : list.items) {
        if (item.is_list && !item.items.empty() && !item.items.front().is_list && item.items.front().atom == name) {
            return &item;
        }
    }
    return nullptr;
}

// Yields the child's second element only when it is an atom; any elements after it are ignored.
std::optional<std::string> sexp_child_value(const Sexp& list, std::string_view name) {
    const Sexp* child = sexp_child(list, name);
    if (child == nullptr || child->items.size() < 2 || child->items[1].is_list) return std::nullopt;
    return child->items[1].atom;
}

}  // namespace solver
