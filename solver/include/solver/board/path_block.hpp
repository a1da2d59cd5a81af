// One block over every node an elaborated circuit uses: the whole linear path of a board.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "solver/circuit.hpp"
#include "solver/model_params.hpp"

namespace solver::board {

// A single block named "cesta" whose nets are, sorted by bytes, every node an element
// of the transient elaboration touches, both nodes of every capacitor, the terminations
// and the first input; ground and the supply nets are left out (a block that solved a
// supply net would pull the rail away from its source). The net names are views into
// `circuit`, which must outlive the result. Errors: the elaboration's, unchanged.
std::expected<std::vector<BlockDesc>, std::string> build_path_block(const Circuit& circuit, const ModelParams& params);

}  // namespace solver::board
