// The equalizer board as tests and benchmarks use it: its numbered circuit and a
// variant's parameter record with the capacitors prewarped for a model rate.
#pragma once

#include <expected>
#include <string>

#include "solver/board/board_store.hpp"
#include "solver/board/m11.hpp"
#include "solver/circuit.hpp"

namespace solver::testing {

inline std::expected<Circuit, std::string> board_circuit() {
    auto parsed = parse_netlist(board::board_netlist_text());
    if (!parsed) return std::unexpected(parsed.error());
    return number_nodes(std::move(*parsed));
}

inline ModelParams board_variant_params(board::EqBoardVariant variant, double model_rate) {
    ModelParams p = board::build_m11_variant(variant);
    board::prewarp_capacitors(p, model_rate);
    return p;
}

}  // namespace solver::testing
