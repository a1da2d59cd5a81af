// The small xorshift generator behind the tape delay's hiss and modulation.
#pragma once

#include <cstdint>

namespace solver {

// One step of the 64-bit xorshift (13, 7, 17); a non-zero state never becomes zero.
constexpr std::uint64_t tape_xorshift(std::uint64_t x) noexcept {
  x ^= x << 13U;
  x ^= x >> 7U;
  x ^= x << 17U;
  return x;
}

// The top 53 bits of a state as a value in [-1, 1).
constexpr double tape_uniform(std::uint64_t x) noexcept {
  return static_cast<double>(x >> 11U) * 0x1p-52 - 1.0;
}

}  // namespace solver
