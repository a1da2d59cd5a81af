// Modal models of random stable systems reproduce their responses; pruning is
// reported truthfully by verify.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <complex>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "random_systems.hpp"
#include "solver/modal/modal_model.hpp"
#include "solver/modal/modal_step.hpp"

namespace solver {
namespace {

// Output of the state-space recursion, transcribed in long double.
std::vector<double> reference_response(const LinearModel& lin, const std::vector<double>& input) {
    // Keeps the state in long double and writes each output from the state before the update. So
    // output k is D·u[k] + C·x, and only then does x become A·x + B·u[k]. For one state with A =
    // a, B = b, C = c, an impulse gives D, c·b, c·a·b, c·a²·b, and so on.
    const std::size_t n = lin.n;
    std::vector<long double> x(n, 0.0L), next(n);
    std::vector<double> out;
    out.reserve(input.size());
    for (const double u : input) {
        long double y = static_cast<long double>(lin.D) * u;
        for (std::size_t k = 0; k < n; ++k) y += static_cast<long double>(lin.C[k]) * x[k];
        out.push_back(static_cast<double>(y));
        // Every row of the new state is built from the whole old x in a separate buffer. Updating
        // x in place would let later rows read entries already advanced this step.
        for (std::size_t r = 0; r < n; ++r) {
            long double s = static_cast<long double>(lin.B[r]) * u;
            for (std::size_t k = 0; k < n; ++k) s += static_cast<long double>(lin.A[r * n + k]) * x[k];
            next[r] = s;
        }
        // The swap makes the fresh state current. The old buffer is fully overwritten on the next
        // sample, so it needs no clearing.
        x.swap(next);
    }
    return out;
}

// Impulse response from Eigen's complex eigen-decomposition:
// h[0] = D, h[k] = Σ (C·v_i)·λ_i^(k−1)·(w_i·B) with w_i the rows of V⁻¹.
std::vector<double> eigen_impulse_response(const LinearModel& lin, std::size_t samples) {
    // Copies the row-major lin.A, B and C into Eigen objects so the decomposition runs
    // independently of the model's own eigen code.
    const auto n = static_cast<Eigen::Index>(lin.n);
    Eigen::MatrixXd a(n, n);
    Eigen::VectorXd b(n), c(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        for (Eigen::Index j = 0; j < n; ++j) a(i, j) = lin.A[static_cast<std::size_t>(i * n + j)];
        b(i) = lin.B[static_cast<std::size_t>(i)];
        c(i) = lin.C[static_cast<std::size_t>(i)];
    }
    Eigen::EigenSolver<Eigen::MatrixXd> solver(a);
    const Eigen::MatrixXcd v = solver.eigenvectors();
    // V⁻¹·B gives each mode's input gain w_i·B, with w_i the rows of the inverse.
    const Eigen::VectorXcd b_modal = v.inverse() * b.cast<std::complex<double>>();
    // A plain transpose, not the adjoint, so C·v_i is formed without conjugating the eigenvectors,
    // as the formula in the comment above needs.
    const Eigen::VectorXcd c_modal = v.transpose() * c.cast<std::complex<double>>();
    // power holds λ_i^(k−1). Starting at ones makes h[1] = Σ c_i·b_i, which equals C·B.
    Eigen::VectorXcd power = Eigen::VectorXcd::Ones(n);
    std::vector<double> out{lin.D};
    while (out.size() < samples) {
        // Conjugate pairs contribute conjugate terms whose imaginary parts cancel, so only the
        // real part is kept.
        out.push_back((c_modal.array() * power.array() * b_modal.array()).sum().real());
        power = power.array() * solver.eigenvalues().array();
    }
    return out;
}

// Largest absolute error divided by the largest |want|, so the tolerances below scale with the
// response. The loop runs over want's length, so got must be at least that long.
double relative_difference(const std::vector<double>& got, const std::vector<double>& want) {
    double diff = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        diff = std::max(diff, std::fabs(got[i] - want[i]));
        peak = std::max(peak, std::fabs(want[i]));
    }
    return diff / peak;
}

std::vector<double> run(ModalModel& model, const std::vector<double>& input) {
    std::vector<double> out;
    out.reserve(input.size());
    for (const double u : input) out.push_back(run_modal_sample(model, u));
    return out;
}

TEST(ModalResponse, RandomStableSystemsWithoutPruning) {
    std::mt19937_64 rng(31);
    std::normal_distribution<double> normal;
    const std::size_t samples = 3000;
    for (const std::size_t n : {1u, 2u, 3u, 6u, 11u, 24u, 48u}) {
        const LinearModel lin = testing::random_stable_system(n, rng);
        auto model = ModalModel::from_linear(lin, 0.0);
        ASSERT_TRUE(model) << model.error();
        // With prune 0 no mode is dropped, so one register per state and nothing reported as
        // pruned.
        EXPECT_EQ(model->register_count, n);
        EXPECT_EQ(model->pruned_fraction, 0.0);

        std::vector<double> impulse(samples, 0.0);
        impulse[0] = 1.0;
        std::vector<double> noise(samples);
        for (double& u : noise) u = normal(rng);

        const std::string label = "n=" + std::to_string(n);
        const std::vector<double> modal_impulse = run(*model, impulse);
        EXPECT_LE(relative_difference(modal_impulse, reference_response(lin, impulse)), 1e-9) << label;
        EXPECT_LE(relative_difference(modal_impulse, eigen_impulse_response(lin, samples)), 1e-9) << label;
        // The impulse run leaves the modes in a nonzero state. Clearing it makes the noise run
        // start from zero, as reference_response does.
        model->clear_state();
        EXPECT_LE(relative_difference(run(*model, noise), reference_response(lin, noise)), 1e-9) << label;
        const ModalCheck check = model->verify(lin, 256);
        // verify's error is accepted relative to its own peak reference output, the same 1e-9
        // ratio as the direct comparisons.
        EXPECT_LE(check.max_difference, 1e-9 * check.max_reference) << label;
    }
}

// States in units eight decades apart (as capacitor currents of very different
// sizes would be) change nothing in the response.
TEST(ModalResponse, BadlyScaledStatesWithoutPruning) {
    std::mt19937_64 rng(34);
    std::normal_distribution<double> normal;
    const std::size_t samples = 2000;
    for (const std::size_t n : {2u, 5u, 16u, 40u}) {
        const LinearModel lin = testing::random_stable_system(
            n, rng, [](std::size_t) { return 1.0; }, 8.0);
        auto model = ModalModel::from_linear(lin, 0.0);
        ASSERT_TRUE(model) << model.error();
        std::vector<double> noise(samples);
        for (double& u : noise) u = normal(rng);
        EXPECT_LE(relative_difference(run(*model, noise), reference_response(lin, noise)), 1e-9) << n;
    }
}

TEST(ModalResponse, PruningDropsNegligibleModesWithinTheAcceptanceRatio) {
    std::mt19937_64 rng(32);
    for (const std::size_t n : {8u, 20u, 40u}) {
        // Every third mode is driven a million million times more weakly.
        const LinearModel lin =
            testing::random_stable_system(n, rng, [](std::size_t mode) { return mode % 3 == 1 ? 1e-12 : 1.0; });
        const auto full = ModalModel::from_linear(lin, 0.0);
        const auto pruned = ModalModel::from_linear(lin, 1e-9);
        ASSERT_TRUE(full);
        ASSERT_TRUE(pruned);
        const std::string label = "n=" + std::to_string(n);
        EXPECT_LT(pruned->register_count, full->register_count) << label;
        EXPECT_GT(pruned->pruned_fraction, 0.0) << label;
        // The fraction of total weight removed must stay under the threshold that removed it.
        EXPECT_LT(pruned->pruned_fraction, 1e-9) << label;
        const ModalCheck check = pruned->verify(lin, 256);
        // max with 1e-9 keeps the ratio finite if the reference peak were zero. Up to 0.1 % error
        // is accepted.
        EXPECT_LE(check.max_difference / std::max(check.max_reference, 1e-9), 0.001) << label;
    }
}

TEST(ModalResponse, VerifyReportsWhatHeavyPruningLoses) {
    std::mt19937_64 rng(33);
    const LinearModel lin = testing::random_stable_system(12, rng);
    // A threshold of 0.2 removes modes carrying a sizeable share of the weight.
    const auto model = ModalModel::from_linear(lin, 0.2);
    ASSERT_TRUE(model);
    ASSERT_GT(model->pruned_fraction, 0.0);
    const ModalCheck check = model->verify(lin, 256);
    EXPECT_GT(check.max_difference / std::max(check.max_reference, 1e-9), 0.001);
    // The kept modes alone give exactly the modal output that verify compares.
    auto copy = *model;
    std::vector<double> impulse(256, 0.0);
    impulse[0] = 1.0;
    const auto modal = run(copy, impulse);
    const auto reference = reference_response(lin, impulse);
    double diff = 0.0;
    for (std::size_t i = 0; i < modal.size(); ++i) diff = std::max(diff, std::fabs(modal[i] - reference[i]));
    // Tolerance scaled by the reference peak, since the two differences agree only to rounding.
    EXPECT_NEAR(check.max_difference, diff, 1e-12 * check.max_reference);
}

}  // namespace
}  // namespace solver
