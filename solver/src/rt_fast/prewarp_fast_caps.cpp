// Capacitor prewarp of the fast board: the bilinear transform matched at 5.5 kHz.
#include <cmath>
#include <numbers>
#include <string>

#include "solver/rt_fast/rt_fast_model.hpp"

namespace solver::rt_fast {

void prewarp_fast_caps(ModelParams& params, const FastBoard& board, double fs) {
    const double w = 2.0 * std::numbers::pi * 5500.0 / fs;
    // Near and beyond π/2 the factor w/tan(w) falls to 0 and turns negative: no prewarp there.
    const double factor = w < 1.5 ? w / std::tan(w) : 1.0;
    for (const auto& [name, nominal] : board.prewarp) {
        if (name.empty()) break;
        params.capacitance_overrides[std::string(name)] = nominal * factor;
    }
}

}  // namespace solver::rt_fast
