// The front/back probe: the board's output stage measured as a linear part plus the crossover
// dead bands of its op-amps, the input of a modal Lur'e model.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "solver/rt_blocks/block_engine.hpp"
#include "solver/rt_blocks/state_probe.hpp"

namespace solver {

// The three board nets whose voltages lead the probe's outputs, in their fixed order.
std::array<std::string_view, 3> front_back_nets();

// What the modal Lur'e model is built from: a probe with the two ordinary inputs (input 0 and
// one extra input) followed by one injection current per op-amp, and outputs the three
// front/back nets then, per op-amp, its output and internal node; and the op-amps themselves
// (their gout, vdb and kdb are the static nonlinearity), in the probe's order.
struct FrontBackMeasurement {
    StateProbe probe;
    std::vector<DeadbandOpAmp> opamps;
};

// Errors: "chýba net {}" for the first front/back net the engine does not know;
// "zadná časť: sonda zlyhala (spätné väzby?)" when a port is fed with a predicted value.
// The engine is left exactly as it was.
std::expected<FrontBackMeasurement, std::string> front_back_measure(BlockEngine& engine);

}  // namespace solver
