// The engine nodes a block solves, and where the values of a block's ports come from.
#pragma once

#include <cstdint>

namespace solver {

// Engine node `global` is the block's unknown `local` (1-based).
struct OwnedNode {
    std::uint64_t global = 0;
    std::uint64_t local = 0;

    friend bool operator==(const OwnedNode&, const OwnedNode&) = default;
};

inline constexpr std::uint8_t kPortEngineInput = 0;  // index = engine input (0, 1, extra input index − 2)
inline constexpr std::uint8_t kPortEngineNode = 1;   // index = engine node number

// Source of one port's value, filled by the engine build.
struct PortLink {
    std::uint8_t kind = kPortEngineInput;
    std::uint64_t index = 0;
};

}  // namespace solver
