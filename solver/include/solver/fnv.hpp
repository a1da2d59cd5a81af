// 64-bit FNV-1a, the hash by which parts and value types are recognised.
#pragma once

#include <cstdint>
#include <string_view>

namespace solver {

inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// Hash of the UTF-8 bytes of `text`; constexpr so that part tables hold only numbers.
constexpr std::uint64_t fnv1a64(std::string_view text) noexcept {
    std::uint64_t hash = kFnvOffsetBasis;
    for (char c : text) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= kFnvPrime;
    }
    return hash;
}

}  // namespace solver
