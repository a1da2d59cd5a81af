// Tolerance spread: each listed component's value moved inside its band by its name and the seed.
#include <string>

#include "solver/board/elaboration_lists.hpp"
#include "solver/hash_uniform.hpp"
#include "solver/model_params.hpp"

namespace solver {

double ModelParams::spread_factor(std::string_view name) const {
    if (!spread_on) return 1.0;
    // The board's table is built, and its names checked, on the first spread-on
    // call even when this record brings a table of its own.
    const std::span<const ToleranceRow> board_table = board::m3_tolerances();
    for (const std::string& excluded : spread_excluded) {
        if (excluded == name) return 1.0;
    }
    // A record's own table replaces the board's, even when it is empty.
    const std::span<const ToleranceRow> table = tolerance_table ? *tolerance_table : board_table;
    for (const ToleranceRow& row : table) {
        if (row.name != name) continue;
        std::string key = "tol.";
        key.append(name);
        const double u = hash_uniform(mixed_seed(seed), key);
        return (row.lower + 1.0) + (row.upper - row.lower) * 0.5 * ((2.0 * u - 1.0) + 1.0);
    }
    return 1.0;
}

}  // namespace solver
