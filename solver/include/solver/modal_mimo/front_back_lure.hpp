// The board's output stage as a modal Lur'e model, measured from a running block engine.
#pragma once

#include <expected>
#include <string>

#include "solver/modal_mimo/modal_lure.hpp"
#include "solver/rt_blocks/block_engine.hpp"

namespace solver {

// Measures the engine with front_back_measure and builds the model with two ordinary inputs
// and each dead-band op-amp (gout, vdb, kdb) as a channel. Errors: those of
// front_back_measure and of ModalLure::create, unchanged. The engine is left as it was.
std::expected<ModalLure, std::string> front_back_probe(BlockEngine& engine);

}  // namespace solver
