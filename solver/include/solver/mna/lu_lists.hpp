// The list form of a factored fixed-plan LU: a forward list and a back list of plain entries.
#pragma once

#include <cstdint>
#include <vector>

namespace solver {

// Forward step f[row] -= mult · f[col].
struct LuLower {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    double mult = 0.0;
};

// One back-substitution row: s = f[pivot] − Σ value · f[col] over u_entries[lo, hi), f[pivot] = s · inv_diag.
struct LuUpperRow {
    std::uint32_t pivot = 0;
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    double inv_diag = 0.0;
};

struct LuUpper {
    std::uint32_t col = 0;  // the f position that holds the solution of this column
    double value = 0.0;
};

// Running every l_entries step and then every u_rows row (last pivot first) on a
// right-hand side solves the factored system. Exact-zero entries are left out.
// l_by_row holds the same forward entries row by row (rows in pivot order, each row's
// entries in pivot order): each row then receives its updates in the elimination's order
// and reads only finished rows, so a solver may sum a row in a register and store it
// once, with the roundings of the entry-by-entry run.
struct LuLists {
    std::vector<LuLower> l_entries;
    std::vector<LuUpperRow> u_rows;
    std::vector<LuUpper> u_entries;
    std::vector<LuLower> l_by_row;
};

}  // namespace solver
