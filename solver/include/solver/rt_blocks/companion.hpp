// One capacitor of a block in theta-method companion form: a conductance element and a current source.
#pragma once

#include <cstdint>

namespace solver {

struct Companion {
    std::uint64_t isrc = 0;  // position of the companion's Isrc in the block's element list; its R sits at isrc − 1
    std::uint64_t a = 0;     // local node of the first terminal
    std::uint64_t b = 0;     // local node of the second terminal
    double g = 0.0;          // base conductance C / (theta·dt) [S]; the R element may carry a multiple during sub-steps
    double i = 0.0;          // history current [A]: what the companion source carries during the next step
};

}  // namespace solver
