// Preallocated list-form factorisations for the factor cache.
#include "solver/rt_blocks/factor_cache_entry.hpp"

namespace solver {

LuLists lu_lists_with_capacity(std::size_t forward, std::size_t back_rows, std::size_t upper) {
    LuLists lists;
    lists.l_entries.reserve(forward);
    lists.u_rows.reserve(back_rows);
    lists.u_entries.reserve(upper);
    lists.l_by_row.reserve(forward);
    return lists;
}

}  // namespace solver
