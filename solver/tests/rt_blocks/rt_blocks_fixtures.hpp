// Small blocks and a plain linear stepping loop for the block tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "solver/mna/dense_lu.hpp"
#include "solver/rt_blocks/block.hpp"

namespace solver::rt_test {

inline constexpr double kPortG = 100.0;  // port conductance [S]

// Port node 1 driven through 1/kPortG, R from node 1 to node 2, C from node 2 to ground.
struct RcLowPass {
    double r = 1000.0;
    double c = 100e-9;

    double tau() const { return (r + 1.0 / kPortG) * c; }  // the port's source resistance is in series

    std::expected<Block, std::string> build(double dt, double theta, bool sw_topology = false,
                                            bool reduce = false) const {
        return Block::build(2, {R{1, 0, kPortG}, R{1, 2, 1.0 / r}}, {{2, 0, c}}, {{1, kPortG}}, {0.0, 0.0}, dt,
                            theta, sw_topology, reduce);
    }
};

// Writes every companion's history current into its source element.
inline void load_companions(Block& b) {
    for (const Companion& c : b.companions) std::get<Isrc>(b.mna.elements[c.isrc]).i = c.i;
}

// Newton on the full system from the present x (exact in one iteration for a linear block);
// `gmin` adds the evaluation's conductance from every node to ground.
inline void solve_full(const MnaSystem& mna, std::vector<double>& x, int iterations = 1, bool gmin = false) {
    const std::size_t n = mna.n;
    for (int it = 0; it < iterations; ++it) {
        std::vector<double> jm(n * n, 0.0), f(n, 0.0);
        if (gmin) {
            eval_mna(mna, x, no_history, 1.0, jm, f);
        } else {
            eval_mna_block(mna, x, 1.0, jm, f);
        }
        for (double& v : f) v = -v;
        ASSERT_TRUE(dense_lu(jm, f, n));
        for (std::size_t i = 0; i < n; ++i) x[i] += f[i];
    }
}

// One sample of a block without a reduced form, the port moving to `u`, split into k sub-steps.
inline void linear_sample(Block& b, double u, std::uint64_t k = 1) {
    b.port_before = b.port_now;
    std::fill(b.port_now.begin(), b.port_now.end(), u);
    if (k > 1) b.scale_companions(k);
    for (std::uint64_t s = 1; s <= k; ++s) {
        b.interpolate_sources(static_cast<double>(s) / static_cast<double>(k));
        load_companions(b);
        solve_full(b.mna, b.x);
        b.accept_step();
    }
    if (k > 1) b.scale_companions(1);
}

}  // namespace solver::rt_test
