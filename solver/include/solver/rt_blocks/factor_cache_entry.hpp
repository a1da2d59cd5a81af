// One slot of a block's cache of list-form factorisations, keyed by the op-amp region pattern.
#pragma once

#include <cstdint>
#include <vector>

#include "solver/mna/lu_lists.hpp"

namespace solver {

struct FactorCacheEntry {
    std::vector<std::int8_t> key;  // one region code per two-stage op-amp
    LuLists lists;                 // preallocated with the plan's exact list sizes
    std::vector<double> rhs_base;  // n values: constant term of that factorisation's linearisation
};

// Empty lists whose three arrays hold the given capacities (forward entries, back rows, upper entries).
LuLists lu_lists_with_capacity(std::size_t forward, std::size_t back_rows, std::size_t upper);

}  // namespace solver
