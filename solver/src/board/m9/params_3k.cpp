// The low-gain record.
#include <algorithm>
#include <string>

#include "solver/board/m9.hpp"
#include "solver/board/twin_store.hpp"

namespace solver::board {

// Keeps every other default, including switches and supplies. Pot positions are paired by index up
// to the shorter of the name list and the table.
ModelParams build_params_3k() {
    ModelParams p = ModelParams::defaults();
    p.opamp_gain = 3000.0;
    const auto pots = params_3k_pot_names();
    const std::size_t count = std::min(pots.size(), kParams3kPositions.size());
    for (std::size_t i = 0; i < count; ++i) p.pot_positions.insert_or_assign(std::string(pots[i]), kParams3kPositions[i]);
    return p;
}

}  // namespace solver::board
