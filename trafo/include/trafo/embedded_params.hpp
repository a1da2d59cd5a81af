// The two built-in transformer parameter texts (one key = value line per constant).
#pragma once

#include <string_view>

namespace trafo {

// Set A, which TrafoModel::embedded(false) parses; all 16 keys are present with finite values, and
// the keys the step divides by are positive, so its parse succeeds.
inline constexpr std::string_view TRAFO_PARAMS_SET_A =
    "n1 = 6.980798e+03\n"
    "ratio = 1.240000e+01\n"
    "ae = 3.240000e-05\n"
    "le = 8.860000e-02\n"
    "lg = 1.051695e-05\n"
    "rp = 1.220000e+03\n"
    "rsec = 2.075760e+03\n"
    "rl = 5.664842e+05\n"
    "llk = 3.350986e-01\n"
    "cs = 1.021072e-12\n"
    "rc = 1.283081e+07\n"
    "rs = 2.000000e+02\n"
    "ms = 5.781703e+05\n"
    "a = 7.820252e-01\n"
    "k = 6.249882e-01\n"
    "c = 1.154868e-01\n";

// Set B, the one both benchmarks load through TrafoModel::embedded(true); it shares ae, le and rs
// with set A.
inline constexpr std::string_view TRAFO_PARAMS_SET_B =
    "n1 = 3.131711e+03\n"
    "ratio = 9.026709e-01\n"
    "ae = 3.240000e-05\n"
    "le = 8.860000e-02\n"
    "lg = 9.900000e-06\n"
    "rp = 2.455348e+02\n"
    "rsec = 3.793627e+02\n"
    "rl = 1.466667e+04\n"
    "llk = 6.744129e-02\n"
    "cs = 1.926818e-10\n"
    "rc = 2.582303e+06\n"
    "rs = 2.000000e+02\n"
    "ms = 1.174443e+06\n"
    "a = 9.011723e-01\n"
    "k = 3.497333e+00\n"
    "c = 6.314058e-02\n";

}  // namespace trafo
