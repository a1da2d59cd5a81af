// The process-wide list of generated LU kernels, looked up by plan fingerprint.
#pragma once

#include <cstdint>
#include <optional>

#include "solver/mna/fixed_lu.hpp"

namespace solver {

struct KernelRegistry {
    // Adds a kernel for plans with this fingerprint; the first kernel of a fingerprint stays.
    // Waits for the lock; does nothing once the registry is poisoned.
    static void register_kernel(std::uint64_t fingerprint, LuKernel kernel);

    // Attaches nothing when the lock is busy or poisoned: never waits.
    // Computes the fingerprint of `plan` only when the registry is not empty.
    static std::optional<LuKernel> try_lookup(const FixedLu& plan);
};

}  // namespace solver
