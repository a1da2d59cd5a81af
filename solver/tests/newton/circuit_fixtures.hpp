// Small element-level systems for the Newton and DC tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "solver/mna/mna_system.hpp"

namespace solver::test {

inline MnaSystem system_of(std::uint64_t n, std::initializer_list<Element> elements) {
    MnaSystem sys;
    sys.n = n;
    sys.elements.assign(elements.begin(), elements.end());
    return sys;
}

// One node per target: a 1 S conductance to ground fed by a current of `target` amperes,
// so the solution is target/(1 + 1e-9) and every Newton step is exact before clamping.
inline MnaSystem linear_targets(std::initializer_list<double> targets) {
    MnaSystem sys;
    Node node = 1;
    for (double t : targets) {
        sys.elements.push_back(R{node, 0, 1.0});
        sys.elements.push_back(Isrc{node, 0, t});
        ++node;
    }
    sys.n = targets.size();
    return sys;
}

}  // namespace solver::test
