// The packed 64-bit key of an op-amp region pattern, so that a factor-cache lookup is one comparison per slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace solver {

// A pattern of at most this many region codes fits one key (5 bits each, the count in bits 60–63).
inline constexpr std::size_t kMaxPackedRegions = 12;

// (c0 ⊕ 16)·32^(m−1) + … + (c(m−1) ⊕ 16), OR m·2^60: each code's low five bits with bit 4
// inverted, the first code most significant. Meaningful only for m ≤ kMaxPackedRegions.
std::uint64_t pack_region_key(std::span<const std::int8_t> codes) noexcept;

}  // namespace solver
