// Counts heap allocations made through operator new in this test program.
#pragma once

#include <cstdint>

namespace vrk::testing {

std::uint64_t allocation_count() noexcept;

}  // namespace vrk::testing
