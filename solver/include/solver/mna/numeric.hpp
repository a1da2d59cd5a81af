// Numeric helpers shared by the device laws: knee-limited exponential,
// softplus overdrive, saturating tanh, table-driven logarithm, charge law.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace solver {

// Thermal voltage of every junction law [V].
inline constexpr double kVt = 0.02585;
// Above this argument the exponential continues as a straight line.
inline constexpr double kExpKnee = 40.0;
// e^40 rounded to double.
inline constexpr double kExpAtKnee = 0x1.a220d397972ebp+57;
// Softplus width of the Pmos overdrive, 2.5·Vt [V].
inline constexpr double kPmosSoftWidth = 0.064625;
// Above this argument (in widths) the softplus is its argument and the sigmoid 1.
inline constexpr double kSoftplusKnee = 30.0;

struct ValueSlope {
    double value;
    double slope;
};

// (e^u, e^u) up to the knee; beyond it the tangent at 40 continued, so that a
// wild Newton iterate never overflows.
inline ValueSlope limited_exp(double u) noexcept {
    if (u > kExpKnee) return {kExpAtKnee * (u - (kExpKnee - 1.0)), kExpAtKnee};
    const double e = std::exp(u);
    return {e, e};
}

// Hyperbolic tangent that is exactly ±1 from |x| ≥ 20 and exactly x below
// 3.7e-9 in magnitude; NaN stays NaN.
inline double sat_tanh(double x) noexcept {
    const double ax = std::fabs(x);
    if (ax >= 20.0) return std::copysign(1.0, x);
    if (ax < 3.7e-9) return x;
    const double t = std::expm1(2.0 * ax);
    return std::copysign(t / (t + 2.0), x);
}

namespace detail {
struct LnRow {
    double inv_c;   // 1/c rounded
    double err;     // 1 − c·inv_c
    double ln_hi;   // ln c, a multiple of 2^-42
    double ln_lo;   // ln c − ln_hi
};
extern const std::array<LnRow, 129> kLnTable;
inline constexpr double kLn2Hi = 0.6931471805598903;
inline constexpr double kLn2Lo = 5.497923018708371e-14;
}  // namespace detail

// Natural logarithm from a 129-row table around c = 1 + j/128 and a short
// series: about one unit in the last place. ln 0 = −∞, ln(negative) = NaN,
// ln(+∞) = +∞, NaN gives NaN.
inline double fast_ln(double x) noexcept {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    int k = 0;
    if (bits - 0x0010000000000000ULL >= 0x7FE0000000000000ULL) {
        // Not a positive normal number.
        if (x != x || x == std::numeric_limits<double>::infinity()) return x;
        if (x == 0.0) return -std::numeric_limits<double>::infinity();
        if (x < 0.0) return std::numeric_limits<double>::quiet_NaN();
        bits = std::bit_cast<std::uint64_t>(x * 0x1p54);  // subnormal: scale into range
        k = -54;
    }
    k += static_cast<int>(bits >> 52) - 1023;
    const double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFULL) | 0x3FF0000000000000ULL);
    const auto j = static_cast<std::size_t>((((bits >> 44) & 0xFFU) + 1U) >> 1U);
    const detail::LnRow& row = detail::kLnTable[j];
    const double c = 1.0 + static_cast<double>(j) * 0.0078125;
    const double r = (m - c) * row.inv_c;
    const double kd = static_cast<double>(k);
    const double s = kd * detail::kLn2Hi + row.ln_hi;
    const double sum = r + s;
    const double r2 = r * r;
    const double poly =
        r2 * (-0.5 + r * (1.0 / 3.0 + r * (-0.25 + r * (0.2 + r * (-1.0 / 6.0 + r * (1.0 / 7.0))))));
    return sum + (r * row.err + kd * detail::kLn2Lo + row.ln_lo + ((s - sum) + r)) + poly;
}

struct SoftplusEval {
    double veff;   // smooth overdrive [V]
    double sigma;  // d veff / d(argument·width)
};

// Smooth overdrive w·ln(1 + e^z) with its sigmoid; linear beyond z = 30.
inline SoftplusEval softplus(double z, double width) noexcept {
    if (z > kSoftplusKnee) return {z * width, 1.0};
    const double e = std::exp(z);
    return {width * fast_ln(1.0 + e), e / (1.0 + e)};
}

// Charge law of the nonlinear capacitor: q_sat·tanh(c0·v/q_sat), or c0·v when
// q_sat ≤ 0; returns (q, dq/dv).
inline ValueSlope saturating_charge(double c0, double q_sat, double v) noexcept {
    if (!(q_sat > 0.0)) return {c0 * v, c0};
    const double t = sat_tanh(c0 * v / q_sat);
    return {q_sat * t, c0 * (1.0 - t * t)};
}

}  // namespace solver
