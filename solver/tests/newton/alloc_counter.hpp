// Counts heap allocations made through operator new in this test executable.
#pragma once

#include <cstdint>

namespace solver::test {

// Number of operator new calls since the program started (all threads).
std::uint64_t allocation_count() noexcept;

}  // namespace solver::test
