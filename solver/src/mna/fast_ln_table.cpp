// The constant table of the table-driven logarithm.
#include "solver/mna/numeric.hpp"

namespace solver::detail {

const std::array<LnRow, 129> kLnTable = {{
#include "fast_ln_table.inc"
}};

}  // namespace solver::detail
