// Independent long-double transcriptions of the theta-method fixtures, to compare block steps against.
#pragma once

#include <cmath>

#include "rt_solve_fixtures.hpp"

namespace solver::testing {

// The diode clipper of clipper_block integrated by the theta method, one scalar equation per step:
// g·(u − v) − gmin·v − Id(v) = iC,  θ·iC + (1 − θ)·iC_old = C·(v − v_old)/dt.
class ClipperReference {
public:
    explicit ClipperReference(long double theta) : theta_(theta) {}

    // One step to the input u; with `parts` > 1 the step is split into that many equal sub-steps
    // whose inputs move in a straight line from the previous step's input.
    long double step(long double u, int parts = 1) {
        const long double from = u_;
        for (int j = 1; j <= parts; ++j) sub_step(from + (u - from) * j / parts, kDt / parts);
        u_ = u;
        return v_;
    }

private:
    long double sub_step(long double u, long double h) {
        const long double g = 1.0L / kClipR;
        const long double gc = kClipC / (theta_ * h);
        const long double r = (1.0L - theta_) / theta_;
        const long double history = gc * v_ + r * ic_;
        const auto residual = [&](long double v) {
            return g * (u - v) - 1e-9L * v - diode(v) - (gc * v - history);
        };
        long double lo = -2.0L;  // the residual falls with v
        long double hi = 2.0L;
        for (int k = 0; k < 200; ++k) {
            const long double mid = 0.5L * (lo + hi);
            (residual(mid) > 0.0L ? lo : hi) = mid;
        }
        const long double v = 0.5L * (lo + hi);
        ic_ = gc * v - history;
        v_ = v;
        return v;
    }

    static long double diode(long double v) {
        const long double nvt = kClipN * 0.02585L;
        return kClipIs * (std::exp(v / nvt) - 1.0L) - kClipIs * (std::exp(-v / nvt) - 1.0L);
    }

    long double theta_;
    long double v_ = 0.0L;
    long double ic_ = 0.0L;
    long double u_ = 0.0L;
};

}  // namespace solver::testing
