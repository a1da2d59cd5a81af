// How often device bypass would reuse a device's last linearisation, measured for several tolerances at once.
//
// Use: BypassStats::create with the tolerances to compare, then observe(engine) after
// every engine step; the same engine (same devices) at every call.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "solver/rt_blocks/block_engine.hpp"

namespace solver {

struct BypassStats {
    // Device classes: 0 two-terminal (Diode, DiodeRs), 1 Bjt, 2 Pmos, 3 Njfet.
    static constexpr std::size_t kClasses = 4;

    std::vector<double> tolerances;  // [V]
    // Per tolerance: the terminal voltages last stored for each device (NaN = none yet).
    std::vector<std::vector<std::array<double, 3>>> memo;
    // Per tolerance: (changed, kept) observations.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> counters;
    // Per class: (observed, kept at the second tolerance).
    std::array<std::pair<std::uint64_t, std::uint64_t>, kClasses> classes{};

    // Copies the tolerances; empty memo lists and zero counters.
    static BypassStats create(std::span<const double> tolerances);

    // Counts, per tolerance, the devices whose terminal voltages moved beyond it since they were
    // last stored (and stores them anew) against those that stayed within it.
    void observe(const BlockEngine& engine);
};

}  // namespace solver
