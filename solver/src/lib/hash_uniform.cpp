// Reproducible uniform draws keyed by text.
#include "solver/hash_uniform.hpp"

#include <cstdint>

#include "solver/fnv.hpp"

namespace solver {

// Mixes the bytes FNV-1a style from `start`, then applies a final shift-multiply. The xor of
// `h>>11` and `h>>44` is below 2^53, so scaling by 2^-53 gives a value in [0, 1).
double hash_uniform(std::uint64_t start, std::string_view text) noexcept {
    std::uint64_t h = start;
    for (char c : text) {
        h ^= static_cast<std::uint8_t>(c);
        h *= kFnvPrime;
    }
    h = (h ^ (h >> 33)) * 0xff51afd7ed558ccdULL;
    const std::uint64_t v = (h >> 11) ^ (h >> 44);  // below 2^53
    return static_cast<double>(v) * 0x1p-53;
}

}  // namespace solver
