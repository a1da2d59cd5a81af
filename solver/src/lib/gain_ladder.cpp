// Rungs of the op-amp gain ladder.
#include "solver/gain_ladder.hpp"

#include <array>

namespace solver {

// Keeps the fixed rungs that are not above the gain, then appends the gain itself. Gain 50 gives
// 3, 10, 30, 50. Gain 300 ends with 300 twice.
std::vector<double> gain_ladder_rungs(double opamp_gain) {
    static constexpr std::array<double, 9> kRungs = {3, 10, 30, 100, 300, 1000, 3000, 10000, 20000};
    std::vector<double> out;
    for (double g : kRungs) {
        if (!(g > opamp_gain)) out.push_back(g);
    }
    out.push_back(opamp_gain);
    return out;
}

}  // namespace solver
