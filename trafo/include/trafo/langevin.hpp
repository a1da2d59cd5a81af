// The Langevin function L(x) = coth(x) - 1/x and its derivative, without cancellation near 0.
#pragma once

#include <cmath>

namespace trafo {

struct Langevin {
    double value = 0.0;  // L(x)
    double slope = 0.0;  // L'(x)
};

inline Langevin langevin(double x) noexcept {
    const double ax = std::fabs(x);
    if (ax < 0.001) return {x / 3.0 - x * x * x / 45.0, 1.0 / 3.0 - x * x / 15.0};
    if (ax > 30.0) return {std::copysign(1.0, x) - 1.0 / x, 1.0 / (x * x)};
    // coth(x) = 1 / tanh(x) straight from e^(2|x|): one division, and none for the 1 / t² of the
    // slope. Below |x| = 0.05, e^(2|x|) - 1 comes from expm1: formed as exp(2|x|) - 1 it loses
    // digits to the subtraction (relative error of L near 1e-7 just above the series branch),
    // noise in the residual larger than the Newton tolerance on H, so that the iteration could
    // not settle there. Above 0.05 that noise lies far below the tolerance, and exp is cheaper.
    double coth = 1.0;
    if (ax < 0.05) {
        const double em1 = std::expm1(2.0 * ax);
        coth = (em1 + 2.0) / em1;
    } else if (ax < 20.0) {
        const double e = std::exp(2.0 * ax);
        coth = (e + 1.0) / (e - 1.0);
    }
    coth = std::copysign(coth, x);
    const double inv_x = 1.0 / x;
    return {coth - inv_x, 1.0 - coth * coth + inv_x * inv_x};
}

}  // namespace trafo
