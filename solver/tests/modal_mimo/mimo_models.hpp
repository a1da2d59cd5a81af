// Small many-input linear models for the modal tests, and a long-double reference run of them.
#pragma once

#include <cstddef>
#include <vector>

#include "solver/modal_mimo/mimo_linear_model.hpp"

namespace solver::mimo_test {

// Four states: a damped rotation (one complex pair) and two real modes, coupled by a
// triangular part so that V is not diagonal; two inputs, three outputs, non-zero w, x_op, y0.
inline MimoLinearModel four_state_model() {
    MimoLinearModel lin;
    lin.n = 4;
    lin.m = 2;
    lin.p = 3;
    lin.a = {0.80, -0.35, 0.10, 0.02,  //
             0.35, 0.80,  0.05, -0.1,  //
             0.0,  0.0,   0.5,  0.2,   //
             0.0,  0.0,   0.0,  -0.3};
    lin.b = {1.0, 0.2, -0.5, 0.3, 0.1, 1.0, 0.4, -0.7};
    lin.c = {1.0, 0.0, 0.5, -0.2, 0.0, 1.0, -1.0, 0.3, 0.2, 0.2, 0.2, 0.9};
    lin.d = {0.1, -0.2, 0.0, 0.3, 0.5, 0.05};
    lin.w = {0.01, -0.02, 0.03, 0.0};
    lin.x_op = {1.0, -2.0, 0.5, 3.0};
    lin.y0 = {0.25, -1.5, 2.0};
    return lin;
}

// The physical recursion of `lin` in long double: returns y and advances x.
inline std::vector<long double> reference_step(const MimoLinearModel& lin, std::vector<long double>& x,
                                               const std::vector<double>& u) {
    std::vector<long double> y(lin.p);
    std::vector<long double> next(lin.n);
    for (std::size_t j = 0; j < lin.p; ++j) {
        long double s = lin.y0[j];
        for (std::size_t i = 0; i < lin.n; ++i) s += static_cast<long double>(lin.c[j * lin.n + i]) * (x[i] - lin.x_op[i]);
        for (std::size_t k = 0; k < lin.m; ++k) s += static_cast<long double>(lin.d[j * lin.m + k]) * u[k];
        y[j] = s;
    }
    for (std::size_t r = 0; r < lin.n; ++r) {
        long double s = static_cast<long double>(lin.x_op[r]) + lin.w[r];
        for (std::size_t i = 0; i < lin.n; ++i) s += static_cast<long double>(lin.a[r * lin.n + i]) * (x[i] - lin.x_op[i]);
        for (std::size_t k = 0; k < lin.m; ++k) s += static_cast<long double>(lin.b[r * lin.m + k]) * u[k];
        next[r] = s;
    }
    x = next;
    return y;
}

}  // namespace solver::mimo_test
