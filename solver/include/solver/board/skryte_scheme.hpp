// The scrambling of board texts: one key stream that both hides and recovers them.
//
// Header-only and free of the rest of the solver, so that the build-time tool
// that scrambles the board data and the store that descrambles it share it.
//   1. An empty run stays empty.
//   2. A run of one byte is combined with one fixed byte.
//   3. Longer runs: a 64-bit xorshift generator, advanced once per byte; the key
//      byte is the top byte of the state times an odd multiplier.
// Exclusive or makes the transformation its own inverse.
#pragma once

#include <cstddef>
#include <cstdint>

namespace solver::board {

inline constexpr std::uint64_t kSkryteSeed = 0x4b55564831f7a93dULL;
inline constexpr std::uint64_t kSkryteMultiplier = 0x2545f4914f6cdd1dULL;
inline constexpr std::uint8_t kSkryteSingleByteKey = 0xa7;

constexpr std::uint64_t skryte_step(std::uint64_t s) noexcept {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

// Applies the key stream to `size` bytes of `in`, writing to `out` (may be `in`).
constexpr void skryte_apply(const std::uint8_t* in, std::uint8_t* out, std::size_t size) noexcept {
    if (size == 0) return;
    if (size == 1) {
        out[0] = static_cast<std::uint8_t>(in[0] ^ kSkryteSingleByteKey);
        return;
    }
    std::uint64_t s = kSkryteSeed;
    for (std::size_t i = 0; i < size; ++i) {
        s = skryte_step(s);
        const auto key = static_cast<std::uint8_t>((s * kSkryteMultiplier) >> 56);
        out[i] = static_cast<std::uint8_t>(in[i] ^ key);
    }
}

}  // namespace solver::board
