// Modal state: physical state round trips, free decay of pruned modes, state
// transfer between models, and no allocation on the audio-thread paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "test_support/allocation_counter.hpp"
#include "random_systems.hpp"
#include "solver/modal/modal_model.hpp"
#include "solver/modal/modal_step.hpp"

namespace solver {
namespace {

std::vector<long double> step_free(const LinearModel& lin, const std::vector<long double>& x) {
    const std::size_t n = lin.n;
    std::vector<long double> next(n, 0.0L);
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t k = 0; k < n; ++k) next[r] += static_cast<long double>(lin.A[r * n + k]) * x[k];
    }
    return next;
}

double max_abs_difference(const std::vector<double>& got, const std::vector<long double>& want) {
    double worst = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i)
        worst = std::max(worst, static_cast<double>(std::fabs(got[i] - want[i])));
    return worst;
}

double max_abs(const std::vector<long double>& v) {
    long double m = 0.0L;
    for (const long double x : v) m = std::max(m, std::fabs(x));
    return static_cast<double>(m);
}

// A system with complex pairs, negative real modes and modes weak enough to be
// pruned at the plug-in's threshold (and a heavier threshold that prunes more).
LinearModel mixed_system(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    return testing::random_stable_system(n, rng, [](std::size_t mode) { return mode % 2 == 0 ? 1e-13 : 1.0; });
}

TEST(ModalState, LoadThenReadReturnsTheState) {
    for (const double prune : {0.0, 1e-9, 0.3}) {
        const LinearModel lin = mixed_system(17, 41);
        auto model = ModalModel::from_linear(lin, prune);
        ASSERT_TRUE(model);
        std::mt19937_64 rng(42);
        std::normal_distribution<double> normal;
        std::vector<double> x(17), back(17), scratch(17);
        for (double& v : x) v = normal(rng);
        model->load_physical_state(x);
        EXPECT_EQ(model->samples_since_load, 0u);
        model->to_physical_state(back, scratch);
        for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(back[i], x[i], 1e-12) << prune;
    }
}

TEST(ModalState, FreeSamplesAdvanceTheStateByPowersOfA) {
    for (const double prune : {0.0, 1e-9, 0.3, 2.0}) {
        const LinearModel lin = mixed_system(16, 43);
        auto model = ModalModel::from_linear(lin, prune);
        ASSERT_TRUE(model);
        if (prune > 0.0) {
            EXPECT_LT(model->register_count, 16u) << prune;
        }
        bool negative_real = false;
        for (const ModeEntry& m : model->modes) negative_real = negative_real || (m.im == 0.0 && m.re < 0.0);
        EXPECT_TRUE(negative_real);

        std::mt19937_64 rng(44);
        std::normal_distribution<double> normal;
        std::vector<double> x(16), got(16), scratch(16);
        for (double& v : x) v = normal(rng);
        model->load_physical_state(x);
        std::vector<long double> want(x.begin(), x.end());
        std::uint64_t k = 0;
        for (const std::uint64_t target : {1u, 2u, 7u, 40u, 333u}) {
            for (; k < target; ++k) {
                run_modal_sample(*model, 0.0);
                want = step_free(lin, want);
            }
            model->to_physical_state(got, scratch);
            EXPECT_LE(max_abs_difference(got, want), 1e-10 * std::max(max_abs(want), 1e-3))
                << "prune " << prune << " k " << k;
        }
    }
}

TEST(ModalState, DrivenStateMatchesTheRecursion) {
    // Without pruning the running states alone carry the input's effect.
    const LinearModel lin = mixed_system(12, 45);
    auto model = ModalModel::from_linear(lin, 0.0);
    ASSERT_TRUE(model);
    std::mt19937_64 rng(46);
    std::normal_distribution<double> normal;
    std::vector<double> x(12), got(12), scratch(12);
    for (double& v : x) v = normal(rng);
    model->load_physical_state(x);
    std::vector<long double> want(x.begin(), x.end());
    for (int i = 0; i < 500; ++i) {
        const double u = normal(rng);
        run_modal_sample(*model, u);
        want = step_free(lin, want);
        for (std::size_t r = 0; r < 12; ++r) want[r] += static_cast<long double>(lin.B[r]) * u;
    }
    model->to_physical_state(got, scratch);
    EXPECT_LE(max_abs_difference(got, want), 1e-10 * max_abs(want));
}

// Unstable modes pruned and loaded with exactly zero coordinates: after enough
// samples their growth |λ|^k overflows, yet zero coordinates stay zero instead
// of becoming inf·0.
TEST(ModalState, ZeroCoordinatesAreNotAdvanced) {
    LinearModel lin;
    lin.n = 4;
    lin.A = {2.0, 0, 0, 0, 0, 0, -2.0, 0, 0, 2.0, 0, 0, 0, 0, 0, 0.5};
    lin.B.assign(4, 1.0);
    lin.C.assign(4, 1.0);
    lin.x0.assign(4, 0.0);
    auto model = ModalModel::from_linear(lin, 2.0);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->register_count, 0u);
    const std::vector<double> x{0.0, 0.0, 0.0, 1.0};
    model->load_physical_state(x);
    std::vector<double> got(4), scratch(4);
    for (int i = 0; i < 3; ++i) run_modal_sample(*model, 0.0);
    model->to_physical_state(got, scratch);
    EXPECT_EQ(got, (std::vector<double>{0.0, 0.0, 0.0, 0.125}));
    for (int i = 3; i < 1100; ++i) run_modal_sample(*model, 0.0);
    model->to_physical_state(got, scratch);
    for (const double v : got) EXPECT_EQ(v, 0.0);
}

TEST(ModalState, ClearStateZeroesOnlyTheState) {
    const LinearModel lin = mixed_system(6, 47);
    auto model = ModalModel::from_linear(lin, 0.0);
    ASSERT_TRUE(model);
    const std::vector<double> x{1, 2, 3, 4, 5, 6};
    model->load_physical_state(x);
    run_modal_sample(*model, 1.0);
    const auto modes = model->modes;
    model->clear_state();
    for (const double s : model->real_states) EXPECT_EQ(s, 0.0);
    for (const ComplexState& s : model->complex_states) {
        EXPECT_EQ(s.re, 0.0);
        EXPECT_EQ(s.im, 0.0);
    }
    EXPECT_EQ(model->coords, std::vector<double>(6, 0.0));
    EXPECT_EQ(model->samples_since_load, 0u);
    EXPECT_EQ(model->modes.size(), modes.size());
    std::vector<double> back(6), scratch(6);
    model->to_physical_state(back, scratch);
    EXPECT_EQ(back, std::vector<double>(6, 0.0));
}

// Running two models and handing the state from one to the other, as the audio
// thread does at a model swap: no allocation, and the new model carries on from
// the old one's physical state.
TEST(ModalState, SwapBetweenModelsAllocatesNothingAndKeepsTheState) {
    const std::size_t n = 20;
    const LinearModel old_lin = mixed_system(n, 48);
    const LinearModel new_lin = mixed_system(n, 49);
    // The old model is pruned (its weak modes are barely driven); the new one keeps
    // every mode, since a pruned mode's loaded state would not reach the output.
    auto old_model = ModalModel::from_linear(old_lin, 1e-9);
    auto new_model = ModalModel::from_linear(new_lin, 0.0);
    ASSERT_TRUE(old_model);
    ASSERT_TRUE(new_model);
    ASSERT_LT(old_model->register_count, n);
    std::vector<double> input(700);
    std::mt19937_64 rng(50);
    std::normal_distribution<double> normal;
    for (double& u : input) u = normal(rng);
    std::vector<double> physical(n), scratch(n), output(input.size());

    const std::uint64_t before = kuv::testing::allocation_count();
    for (std::size_t i = 0; i < 300; ++i) output[i] = run_modal_sample(*old_model, input[i]);
    old_model->to_physical_state(physical, scratch);
    new_model->load_physical_state(physical);
    for (std::size_t i = 300; i < input.size(); ++i) output[i] = run_modal_sample(*new_model, input[i]);
    new_model->clear_state();
    const std::uint64_t after = kuv::testing::allocation_count();
    EXPECT_EQ(after - before, 0u);

    // Reference: the old recursion for 300 samples, then the new one.
    std::vector<long double> x(n, 0.0L);
    double worst = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const LinearModel& lin = i < 300 ? old_lin : new_lin;
        long double y = static_cast<long double>(lin.D) * input[i];
        for (std::size_t k = 0; k < n; ++k) y += static_cast<long double>(lin.C[k]) * x[k];
        x = step_free(lin, x);
        for (std::size_t r = 0; r < n; ++r) x[r] += static_cast<long double>(lin.B[r]) * input[i];
        worst = std::max(worst, static_cast<double>(std::fabs(output[i] - y)));
        peak = std::max(peak, static_cast<double>(std::fabs(y)));
    }
    EXPECT_LE(worst, 1e-9 * peak);
}

TEST(ModalState, CountingAllocatorSeesAllocations) {
    const std::uint64_t before = kuv::testing::allocation_count();
    void* p = ::operator new(64);
    ::operator delete(p);
    EXPECT_EQ(kuv::testing::allocation_count() - before, 1u);
}

}  // namespace
}  // namespace solver
