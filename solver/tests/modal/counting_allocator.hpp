// Counts the heap allocations of the test process, to show that a code path makes none.
#pragma once

#include <cstdint>

namespace solver::testing {

// Number of operator new calls so far in this process (all threads).
std::uint64_t allocation_count() noexcept;

}  // namespace solver::testing
