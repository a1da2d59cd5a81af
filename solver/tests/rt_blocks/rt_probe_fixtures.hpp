// Helpers shared by the state-probe tests: engine snapshots and the probe's matrices as a model.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine_fixtures.hpp"
#include "solver/rt_blocks/state_probe.hpp"

namespace solver::probe_test {

inline std::vector<double> companion_state(const BlockEngine& e) {
    std::vector<double> s;
    for (const Block& b : e.blocks) {
        for (const Companion& k : b.companions) s.push_back(k.i);
    }
    return s;
}

// What a probe must leave untouched.
struct EngineSnapshot {
    std::vector<double> x, x_prev, x_prev2, x_slow, states;
    std::vector<std::vector<double>> block_x, port_now;
    std::uint64_t counter = 0;

    explicit EngineSnapshot(const BlockEngine& e)
        : x(e.x), x_prev(e.x_prev), x_prev2(e.x_prev2), x_slow(e.x_slow), states(companion_state(e)),
          counter(e.counter) {
        for (const Block& b : e.blocks) {
            block_x.push_back(b.x);
            port_now.push_back(b.port_now);
        }
    }
    friend bool operator==(const EngineSnapshot&, const EngineSnapshot&) = default;
};

}  // namespace solver::probe_test
