// Records the block engine's diagnostic queries hand out: one per block, owned by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace solver {

// How a block is put together and how hard it has worked.
struct BlockSummary {
    std::string name;
    std::uint64_t n = 0;               // unknowns of the block's system
    std::uint64_t capacitors = 0;      // capacitor companions
    std::uint64_t sources = 0;         // Isrc and Noise elements the step rewrites
    std::uint64_t opamp2 = 0;          // two-stage op-amps
    std::uint64_t list_solves = 0;
    std::uint64_t fast_refactors = 0;
    bool all_linear = false;
    bool fast = false;
    std::uint64_t iterations = 0;      // Newton iterations of the block's workspace
};

// A block's size split into the nodes it solves and those that only mirror other blocks.
struct BlockStats {
    std::string name;
    std::uint64_t owned = 0;           // engine nodes the block solves
    std::uint64_t external = 0;        // n − owned
    std::uint64_t elements = 0;        // length of the element list
    std::uint64_t iterations = 0;
    std::uint64_t fallbacks = 0;
    std::uint64_t failures = 0;
    bool all_linear = false;
    std::uint64_t quiet_steps = 0;
};

// Accumulated step time of a block (zero unless the engine's timing is on).
struct BlockTiming {
    std::string_view name;             // view of the block's name: valid while the descriptors live
    double seconds = 0.0;
    std::uint64_t owned = 0;
};

// Whether a block's conductance split is in use.
struct SplitStatus {
    std::string name;
    bool active = false;               // split requested and prepared
    std::uint64_t nonzeros = 0;        // nonzeros of the split-off conductance matrix
};

// The straight-line kernel source of a block's LU plan.
struct KernelSource {
    std::string block;
    std::string source;
    std::uint64_t fingerprint = 0;
    bool has_kernel = false;           // the plan already runs a kernel
};

}  // namespace solver
