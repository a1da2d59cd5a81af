// Packing of op-amp region patterns into cache keys.
#include "solver/rt_blocks/region_key.hpp"

namespace solver {

std::uint64_t pack_region_key(std::span<const std::int8_t> codes) noexcept {
    std::uint64_t key = 0;
    for (const std::int8_t c : codes) {
        const auto five = static_cast<std::uint64_t>(static_cast<std::uint8_t>(c)) & 0x1fU;
        key = key * 32U + (five ^ 0x10U);
    }
    return key | (static_cast<std::uint64_t>(codes.size()) << 60U);
}

}  // namespace solver
