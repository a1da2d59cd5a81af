// The board as the engine builds it: the numbered circuit and a variant's record for a rate.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "solver/circuit.hpp"
#include "solver/model_params.hpp"

namespace vrk_h47 {

// Parses and numbers the board netlist; a parse error is returned as its own text.
std::expected<solver::Circuit, std::string> load_board_netlist();

// The record of board variant 0 (input stage), 1 (equalizer network) or 2 (output stage)
// with its capacitors prewarped for `rate`. When the environment variable
// VRK_SLEDOVACE_PLNE is present (any value) the follower list is emptied.
solver::ModelParams build_board_model(std::uint8_t variant, double rate);

}  // namespace vrk_h47
