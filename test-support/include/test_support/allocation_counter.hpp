// Counts the heap allocations of a test program, to show that a code path makes none.
//
// Linking the `kuv_allocation_counter` object library replaces the global
// operator new/delete of the test executable with counting versions.
#pragma once

#include <cstdint>

namespace kuv::testing {

// Number of operator new calls so far in this process (all threads).
std::uint64_t allocation_count() noexcept;

}  // namespace kuv::testing
