// The per-sample recursion through the run form: bit for bit the recursion written out
// mode by mode, for every count of real modes and pairs, and the fallback when the run
// form no longer matches the kept lists.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "random_systems.hpp"
#include "solver/modal/modal_model.hpp"
#include "solver/modal/modal_step.hpp"

namespace solver {
namespace {

// The recursion as the model defines it, one mode after the other: y = D·u, then c·s of
// each real mode, then (c_re·s_re + c_im·s_im) of each pair; then every state moves on.
double reference_sample(const ModalModel& m, std::vector<double>& rs, std::vector<ComplexState>& cs, double u) {
    double y = m.D * u;
    for (std::size_t i = 0; i < m.real_modes.size(); ++i) y += m.real_modes[i].c * rs[i];
    for (std::size_t i = 0; i < m.complex_modes.size(); ++i)
        y += m.complex_modes[i].c_re * cs[i].re + m.complex_modes[i].c_im * cs[i].im;
    for (std::size_t i = 0; i < m.real_modes.size(); ++i)
        rs[i] = m.real_modes[i].lambda * rs[i] + m.real_modes[i].b * u;
    for (std::size_t i = 0; i < m.complex_modes.size(); ++i) {
        const ComplexMode& p = m.complex_modes[i];
        const ComplexState s = cs[i];
        cs[i].re = p.lambda_re * s.re + p.lambda_im * s.im + p.b_re * u;
        cs[i].im = p.lambda_re * s.im - p.lambda_im * s.re + p.b_im * u;
    }
    return y;
}

// Modes with decaying eigenvalues and gains over many decades, so that roundings differ
// whenever the order of any operation does.
ModalModel random_model(std::size_t reals, std::size_t pairs, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> decades(-6.0, 6.0);
    auto gain = [&] { return unit(rng) * std::pow(10.0, decades(rng)); };
    ModalModel m;
    for (std::size_t i = 0; i < reals; ++i) m.real_modes.push_back({i, 0.999 * unit(rng), gain(), gain()});
    for (std::size_t i = 0; i < pairs; ++i) {
        const double radius = 0.2 + 0.799 * std::fabs(unit(rng));
        const double angle = 3.14159 * std::fabs(unit(rng));
        m.complex_modes.push_back({reals + 2 * i, radius * std::cos(angle), radius * std::sin(angle), gain(), gain(),
                                   gain(), gain()});
    }
    m.real_states.assign(reals, 0.0);
    m.complex_states.assign(pairs, ComplexState{});
    m.D = gain();
    m.run_form = ModalRunForm::from_modes(m.real_modes, m.complex_modes);
    return m;
}

// Inputs of every size the chain may give: ordinary, tiny (subnormal products), huge.
std::vector<double> random_input(std::size_t count, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> u(count);
    for (std::size_t k = 0; k < count; ++k) {
        const double scale = k % 97 == 5 ? 1e-310 : k % 89 == 7 ? 1e12 : 1.0;
        u[k] = unit(rng) * scale;
    }
    return u;
}

// Runs the model and the reference side by side; returns the first sample where any bit
// of the output or of a state differs, or the input length when none does.
std::size_t first_difference(ModalModel& model, std::span<const double> input) {
    std::vector<double> rs = model.real_states;
    std::vector<ComplexState> cs = model.complex_states;
    for (std::size_t k = 0; k < input.size(); ++k) {
        const double want = reference_sample(model, rs, cs, input[k]);
        const double got = run_modal_sample(model, input[k]);
        if (std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(want)) return k;
        for (std::size_t i = 0; i < rs.size(); ++i)
            if (std::bit_cast<std::uint64_t>(rs[i]) != std::bit_cast<std::uint64_t>(model.real_states[i])) return k;
        for (std::size_t i = 0; i < cs.size(); ++i) {
            if (std::bit_cast<std::uint64_t>(cs[i].re) != std::bit_cast<std::uint64_t>(model.complex_states[i].re) ||
                std::bit_cast<std::uint64_t>(cs[i].im) != std::bit_cast<std::uint64_t>(model.complex_states[i].im))
                return k;
        }
    }
    return input.size();
}

TEST(ModalRunForm, EveryCountOfModesMatchesTheRecursionBitForBit) {
    // Real counts through every remainder of the two-by-two and four-by-four steps, pair
    // counts odd and even, and the empty cases.
    std::mt19937_64 rng(2024);
    for (std::size_t reals = 0; reals <= 9; ++reals) {
        for (std::size_t pairs = 0; pairs <= 5; ++pairs) {
            ModalModel model = random_model(reals, pairs, rng);
            const std::vector<double> input = random_input(600, rng);
            EXPECT_EQ(first_difference(model, input), input.size()) << reals << " real, " << pairs << " pairs";
            EXPECT_EQ(model.samples_since_load, input.size());
        }
    }
}

TEST(ModalRunForm, DecomposedModelsMatchTheRecursionBitForBit) {
    for (const std::uint64_t seed : {3u, 11u, 29u}) {
        for (const double prune : {0.0, 1e-6}) {
            std::mt19937_64 rng(seed);
            const LinearModel lin = testing::random_stable_system(23, rng);
            auto model = ModalModel::from_linear(lin, prune);
            ASSERT_TRUE(model) << model.error();
            EXPECT_EQ(model->run_form.real_count, model->real_modes.size());
            EXPECT_EQ(model->run_form.pair_count, model->complex_modes.size());
            const std::vector<double> input = random_input(2000, rng);
            EXPECT_EQ(first_difference(*model, input), input.size()) << seed << " " << prune;

            // The state transfer reads and writes the states the recursion runs on.
            std::vector<double> x(lin.n), scratch(lin.n);
            model->to_physical_state(x, scratch);
            ModalModel other = *model;
            other.clear_state();
            other.load_physical_state(x);
            const std::vector<double> more = random_input(300, rng);
            EXPECT_EQ(first_difference(other, more), more.size()) << seed << " " << prune;
        }
    }
}

TEST(ModalRunForm, AStaleRunFormFallsBackToTheModeRecords) {
    std::mt19937_64 rng(77);
    ModalModel model = random_model(5, 3, rng);
    // Kept modes removed after the build without a new run form: the lists and states
    // shrink, the form still describes the old ones.
    model.real_modes.erase(model.real_modes.begin() + 1);
    model.complex_modes.pop_back();
    model.real_states.assign(model.real_modes.size(), 0.0);
    model.complex_states.assign(model.complex_modes.size(), ComplexState{});
    const std::vector<double> input = random_input(400, rng);
    EXPECT_EQ(first_difference(model, input), input.size());

    // A model put together without a run form runs from its records too.
    ModalModel bare = random_model(4, 2, rng);
    bare.run_form = ModalRunForm{};
    EXPECT_EQ(first_difference(bare, input), input.size());
}

TEST(ModalRunForm, BlocksAreAlignedForTwoLaneLoads) {
    for (std::size_t reals : {0u, 1u, 2u, 3u, 7u}) {
        std::mt19937_64 rng(reals);
        const ModalModel model = random_model(reals, 3, rng);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(model.run_form.real_blocks()) % 16, 0u) << reals;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(model.run_form.pair_blocks()) % 16, 0u) << reals;
    }
}

}  // namespace
}  // namespace solver
