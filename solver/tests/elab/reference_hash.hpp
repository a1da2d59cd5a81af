// The reproducible draw written out again for tests, independent of the library's code.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace solver::testing {

// Product modulo 2^64 formed from 32-bit halves.
inline std::uint64_t wrap_mul(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a_lo = a & 0xffffffffULL, a_hi = a >> 32;
    const std::uint64_t b_lo = b & 0xffffffffULL, b_hi = b >> 32;
    return a_lo * b_lo + ((a_hi * b_lo + a_lo * b_hi) << 32);
}

// FNV-1a from `start`, one MurmurHash3 finaliser step, 53 bits scaled to [0, 1).
inline double reference_uniform(std::uint64_t start, const std::string& text) {
    std::uint64_t h = start;
    for (unsigned char byte : text) h = wrap_mul(h ^ byte, 1099511628211ULL);
    h = wrap_mul(h ^ (h >> 33), 18397679294719823053ULL);
    const std::uint64_t v = (h >> 11) ^ (h >> 44);
    return std::ldexp(static_cast<double>(v), -53);
}

inline std::uint64_t reference_mixed(std::uint64_t seed) {
    return wrap_mul(seed, 11400714819323198485ULL) ^ 14695981039346656037ULL;
}

inline double reference_factor(std::uint64_t seed, const std::string& name, double lower, double upper) {
    const double u = reference_uniform(reference_mixed(seed), "tol." + name);
    return (lower + 1.0) + (upper - lower) * 0.5 * ((2.0 * u - 1.0) + 1.0);
}

}  // namespace solver::testing
