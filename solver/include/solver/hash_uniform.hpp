// The reproducible draw in [0, 1) that tolerance spreads and op-amp offsets use.
#pragma once

#include <cstdint>
#include <string_view>

namespace solver {

// FNV-1a steps over the UTF-8 bytes of `text` from `start`, one step of the
// 64-bit MurmurHash3 finaliser, then 53 bits scaled into [0, 1).
double hash_uniform(std::uint64_t start, std::string_view text) noexcept;

// The start state of every draw of a model: seed × golden-ratio constant
// (wrapping) XOR the FNV-1a offset basis.
constexpr std::uint64_t mixed_seed(std::uint64_t seed) noexcept {
    return (seed * 0x9e3779b97f4a7c15ULL) ^ 0xcbf29ce484222325ULL;
}

}  // namespace solver
