// The per-sample path allocates nothing: a counting global operator new
// (this test executable only) around repeated evaluations.
#include <gtest/gtest.h>

#include <vector>

#include "mixed_circuit.hpp"
#include "test_support/allocation_counter.hpp"
#include "solver/mna/noise_sources.hpp"
#include "solver/mna/wright_omega.hpp"

namespace solver {
namespace {

TEST(PerSamplePath, AllocatesNothing) {
    std::vector<double> x;
    MnaSystem sys = testing::mixed_circuit(8, x);
    const std::size_t n = sys.n;
    std::vector<double> jm(n * n, 0.0);
    std::vector<double> f(n, 0.0);
    std::vector<double> history;
    std::vector<std::uint64_t> positions;
    std::uint64_t state = 0x1234567ULL;
    sys.set_bypass_tolerance(1e-3);
    // Building: the first use sizes the history and records the positions.
    update_limit_history(sys, x, history);
    eval_mna_sparse(sys, x, 1.0, jm, f, positions);
    (void)omega_table_lookup(0.5);
    sys.fast = true;

    const std::uint64_t before = kuv::testing::allocation_count();
    bool any_limited = false;
    for (int sample = 0; sample < 200; ++sample) {
        for (double& v : x) v += 1e-4 * static_cast<double>(sample % 7) - 3e-4;
        update_noise_sources(sys, state, 24000.0, 1.0);
        update_limit_history(sys, x, history);
        for (int iteration = 0; iteration < 3; ++iteration) {
            std::fill(jm.begin(), jm.end(), 0.0);
            std::fill(f.begin(), f.end(), 0.0);
            any_limited = eval_mna(sys, x, history, 0.9, jm, f) || any_limited;
            eval_mna_sparse(sys, x, 1.0, jm, f, positions);
            eval_mna_block(sys, x, 1.0, jm, f);
        }
    }
    const std::uint64_t after = kuv::testing::allocation_count();
    EXPECT_EQ(after - before, 0) << "allocations on the per-sample path";
    EXPECT_GT(n, 30U);

    // The counter does count: a growing vector is seen.
    std::vector<int> grow;
    grow.push_back(1);
    EXPECT_GT(kuv::testing::allocation_count(), after);
}

}  // namespace
}  // namespace solver
