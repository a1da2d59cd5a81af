// Building a modal model: error texts, mode weights and pruning, the empty model.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "solver/modal/modal_model.hpp"
#include "solver/modal/modal_step.hpp"

namespace solver {
namespace {

LinearModel diagonal_model(const std::vector<double>& lambda, const std::vector<double>& b,
                           const std::vector<double>& c, double d) {
    const std::size_t n = lambda.size();
    LinearModel lin;
    lin.n = n;
    lin.A.assign(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) lin.A[i * n + i] = lambda[i];
    lin.B = b;
    lin.C = c;
    lin.x0.assign(n, 0.0);
    lin.D = d;
    return lin;
}

LinearModel from_matrix(std::vector<double> a, std::size_t n) {
    LinearModel lin;
    lin.n = n;
    lin.A = std::move(a);
    lin.B.assign(n, 1.0);
    lin.C.assign(n, 1.0);
    lin.x0.assign(n, 0.0);
    return lin;
}

TEST(ModalModelBuild, EmptyModelIsTheDirectTerm) {
    LinearModel lin;
    lin.D = 0.75;
    lin.y0 = 3.0;  // constant terms are not part of the modal model
    auto model = ModalModel::from_linear(lin, 1e-9);
    ASSERT_TRUE(model) << model.error();
    EXPECT_TRUE(model->modes.empty());
    EXPECT_TRUE(model->V.empty());
    EXPECT_TRUE(model->V_inv.empty());
    EXPECT_EQ(model->register_count, 0u);
    EXPECT_EQ(model->pruned_fraction, 0.0);
    EXPECT_EQ(run_modal_sample(*model, 2.0), 1.5);
    EXPECT_EQ(run_modal_sample(*model, -1.0), -0.75);
    EXPECT_EQ(model->samples_since_load, 2u);
    const ModalCheck check = model->verify(lin, 10);
    EXPECT_EQ(check.max_difference, 0.0);
    EXPECT_EQ(check.max_reference, 0.75);
}

TEST(ModalModelBuild, ErrorTextsInTheOrderOfTheirTests) {
    // Non-finite and zero matrices: no decomposition.
    EXPECT_EQ(ModalModel::from_linear(from_matrix({1.0, std::nan(""), 0.0, 1.0}, 2), 0.0).error(),
              "eig: QR nekonvergovalo");
    EXPECT_EQ(ModalModel::from_linear(from_matrix({0.0, 0.0, 0.0, 0.0}, 2), 0.0).error(), "eig: QR nekonvergovalo");

    // A long nilpotent Jordan chain: each back-substitution row rescales the
    // vector until its diagonal entries underflow to exactly zero.
    const std::size_t n = 30;
    std::vector<double> chain(n * n, 0.0);
    for (std::size_t i = 0; i + 1 < n; ++i) chain[i * n + i + 1] = 1.0;
    EXPECT_EQ(ModalModel::from_linear(from_matrix(chain, n), 0.0).error(), "eig: vlastné vektory sú singulárne");

    // A short one decomposes, but A·V is as small as its own error.
    const auto model = ModalModel::from_linear(from_matrix({0.0, 1.0, 0.0, 0.0}, 2), 0.0);
    ASSERT_FALSE(model);
    EXPECT_EQ(model.error(),
              "eig: rozklad nesedí (chyba 0.0000000000000002220446049250313 voči 0.0000000000000002220446049250313)");
}

// A nearly defective block, [1, 1; −1 + δ, −1] with eigenvalues ±√δ: A·V is
// of size √δ while its rounding error is not, so their ratio straddles the
// 1e-8 acceptance limit as δ shrinks.
TEST(ModalModelBuild, ReconstructionLimitIsOneInHundredMillion) {
    struct Case {
        double delta;
        bool accepted;
    };
    // Ratios |A·V − V·Λ| / |A·V| of these decompositions: 8.3e-9, 1.15e-8, 5.3e-11.
    const Case cases[] = {{1e-15, true}, {3e-16, false}, {1e-12, true}};
    for (const Case& c : cases) {
        const auto model = ModalModel::from_linear(from_matrix({1.0, 1.0, -1.0 + c.delta, -1.0}, 2), 0.0);
        EXPECT_EQ(model.has_value(), c.accepted) << c.delta;
        if (!model) {
            EXPECT_TRUE(model.error().starts_with("eig: rozklad nesedí (chyba 0.0000000")) << model.error();
        }
    }
}

TEST(ModalModelBuild, DiagonalModelKeepsGainsAndModeOrder) {
    const auto lin = diagonal_model({0.5, -0.25, 0.9}, {1.0, 2.0, -1.0}, {3.0, 0.5, 2.0}, 0.1);
    const auto model = ModalModel::from_linear(lin, 0.0);
    ASSERT_TRUE(model) << model.error();
    ASSERT_EQ(model->real_modes.size(), 3u);
    EXPECT_TRUE(model->complex_modes.empty());
    ASSERT_EQ(model->modes.size(), 3u);
    for (std::uint64_t k = 0; k < 3; ++k) {
        EXPECT_EQ(model->modes[k].index, k);
        EXPECT_EQ(model->modes[k].re, lin.A[k * 4]);
        EXPECT_EQ(model->real_modes[k].lambda, lin.A[k * 4]);
        EXPECT_EQ(model->real_modes[k].b, lin.B[k]);
        EXPECT_EQ(model->real_modes[k].c, lin.C[k]);
    }
    EXPECT_EQ(model->register_count, 3u);
    EXPECT_EQ(model->real_states, std::vector<double>(3, 0.0));
    EXPECT_EQ(model->coords, std::vector<double>(3, 0.0));
}

TEST(ModalModelBuild, PairIsListedOnceByItsFirstPosition) {
    // A rotation-and-decay block between two real modes.
    const double a = 0.6, w = 0.3;
    LinearModel lin = from_matrix({0.2, 0, 0, 0, 0, a, -w, 0, 0, w, a, 0, 0, 0, 0, -0.5}, 4);
    const auto model = ModalModel::from_linear(lin, 0.0);
    ASSERT_TRUE(model) << model.error();
    ASSERT_EQ(model->modes.size(), 3u);
    ASSERT_EQ(model->complex_modes.size(), 1u);
    ASSERT_EQ(model->real_modes.size(), 2u);
    EXPECT_EQ(model->register_count, 4u);
    const ComplexMode& pair = model->complex_modes[0];
    EXPECT_GT(pair.lambda_im, 0.0);
    EXPECT_NEAR(pair.lambda_re, a, 1e-15);
    EXPECT_NEAR(pair.lambda_im, w, 1e-15);
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < model->modes.size(); ++i) {
        if (i > 0) {
            EXPECT_GT(model->modes[i].index, previous);
        }
        previous = model->modes[i].index;
        if (model->modes[i].im != 0.0) {
            EXPECT_EQ(model->modes[i].index, pair.index);
        }
    }
}

struct PruneCase {
    const char* what;
    std::vector<double> lambda, b, c;
    double d;
    double prune;
    std::size_t kept;
    double pruned_fraction;
};

TEST(ModalModelBuild, WeightsAndPruning) {
    const PruneCase cases[] = {
        // weights 1 (delay: |b·c|), 2 (|b·c|/(1 − 0.5)); total 4 with |D| = 1.
        {"delay pruned", {0.0, 0.5}, {1.0, 1.0}, {1.0, 1.0}, 1.0, 0.3, 1, 0.25},
        {"nothing pruned below threshold", {0.0, 0.5}, {1.0, 1.0}, {1.0, 1.0}, 1.0, 0.2, 2, 0.0},
        {"prune 0 keeps all", {0.0, 0.5}, {1e-30, 1.0}, {1.0, 1.0}, 1.0, 0.0, 2, 0.0},
        {"negative prune keeps all", {0.0, 0.5}, {1e-30, 1.0}, {1.0, 1.0}, 1.0, -1.0, 2, 0.0},
        // above 1 every mode of positive weight goes: 3 of total 4.
        {"threshold above one", {0.0, 0.5}, {1.0, 1.0}, {1.0, 1.0}, 1.0, 1.5, 0, 0.75},
        // a mode on the unit circle: 1e-14 × 1e15 = 10 against 1 for the delay.
        {"marginal mode weighs heavily", {1.0, 0.0}, {1e-14, 1.0}, {1.0, 1.0}, 0.0, 0.5, 1, 1.0 / 11.0},
        {"unstable mode too", {-1.5, 0.0}, {1e-14, 1.0}, {1.0, 1.0}, 0.0, 0.5, 1, 1.0 / 11.0},
        // all weights zero and total zero: nothing is below 0.
        {"zero weights survive a zero total", {0.5, -0.5}, {0.0, 0.0}, {1.0, 1.0}, 0.0, 0.5, 2, 0.0},
    };
    for (const PruneCase& c : cases) {
        const auto model = ModalModel::from_linear(diagonal_model(c.lambda, c.b, c.c, c.d), c.prune);
        ASSERT_TRUE(model) << c.what;
        EXPECT_EQ(model->real_modes.size(), c.kept) << c.what;
        EXPECT_EQ(model->real_states.size(), c.kept) << c.what;
        EXPECT_EQ(model->register_count, c.kept) << c.what;
        EXPECT_EQ(model->modes.size(), c.lambda.size()) << c.what;
        EXPECT_NEAR(model->pruned_fraction, c.pruned_fraction, 1e-15) << c.what;
    }
}

// A mode whose input gain overflows while its output gain is exactly zero has a weight that is not a
// number (infinity times zero). Whatever the threshold, it is pruned and never played, and it does
// not spoil the weights of the others.
TEST(ModalModelBuild, ModeOfUndefinedWeightIsPrunedAndNeverPlayed) {
    // Upper triangular: modes 0.5 and 0.2; the first eigenvector is (1, 0), so C = (0, 1) gives the
    // mode at 0.5 an output gain of 0, and B near the largest double overflows its input gain.
    LinearModel lin = from_matrix({0.5, 1.0, 0.0, 0.2}, 2);
    lin.B = {1.5e308, 1.5e308};
    lin.C = {0.0, 1.0};
    lin.D = 1.0;
    for (const double prune : {1e-9, 0.0, -1.0}) {
        SCOPED_TRACE(prune);
        auto model = ModalModel::from_linear(lin, prune);
        ASSERT_TRUE(model) << model.error();
        ASSERT_EQ(model->modes.size(), 2u);
        ASSERT_EQ(model->real_modes.size(), 1u);
        const RealMode& kept = model->real_modes[0];
        EXPECT_DOUBLE_EQ(kept.lambda, 0.2);
        EXPECT_TRUE(std::isfinite(kept.b) && std::isfinite(kept.c));
        EXPECT_EQ(model->register_count, 1u);
        EXPECT_TRUE(std::isfinite(model->pruned_fraction));
        for (int k = 0; k < 8; ++k) EXPECT_TRUE(std::isfinite(run_modal_sample(*model, k == 0 ? 1e-300 : 0.0))) << k;
    }
}

TEST(ModalModelBuild, PairWeightUsesBothGains) {
    // Pair of radius 0.5 with b = (1, 0) and c = (0, 1) in its own coordinates:
    // weight 2·1·1/(1 − 0.5) = 4 against |D| = 4.
    const double a = 0.3, w = 0.4;
    LinearModel lin = from_matrix({a, -w, w, a}, 2);
    lin.D = 4.0;
    const auto probe = ModalModel::from_linear(lin, 0.0);
    ASSERT_TRUE(probe);
    const ComplexMode& p = probe->complex_modes.at(0);
    const double weight = 2.0 * std::hypot(p.b_re, p.b_im) * std::hypot(p.c_re, p.c_im) / (1.0 - std::hypot(a, w));
    const auto pruned = ModalModel::from_linear(lin, 0.99 * weight / (weight + 4.0) + 0.01);
    ASSERT_TRUE(pruned);
    EXPECT_TRUE(pruned->complex_modes.empty());
    EXPECT_EQ(pruned->register_count, 0u);
    EXPECT_NEAR(pruned->pruned_fraction, weight / (weight + 4.0), 1e-15);
    const auto kept = ModalModel::from_linear(lin, 0.99 * weight / (weight + 4.0));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->register_count, 2u);
}

TEST(ModalModelVerify, NoStepsGiveZeros) {
    const auto lin = diagonal_model({0.5}, {1.0}, {1.0}, 0.0);
    const auto model = ModalModel::from_linear(lin, 0.0);
    ASSERT_TRUE(model);
    const ModalCheck check = model->verify(lin, 0);
    EXPECT_EQ(check.max_difference, 0.0);
    EXPECT_EQ(check.max_reference, 0.0);
}

TEST(ModalModelVerify, LeavesTheModelAlone) {
    const auto lin = diagonal_model({0.5, -0.8}, {1.0, 1.0}, {1.0, 2.0}, 0.5);
    auto model = ModalModel::from_linear(lin, 0.0);
    ASSERT_TRUE(model);
    run_modal_sample(*model, 1.0);
    run_modal_sample(*model, 0.5);
    const ModalModel before = *model;
    const ModalCheck check = model->verify(lin, 64);
    EXPECT_LE(check.max_difference, 1e-15);
    EXPECT_EQ(check.max_reference, 3.0);  // impulse response 0.5, 1 + 2, 0.5 + 2·(−0.8), …
    EXPECT_EQ(model->real_states, before.real_states);
    EXPECT_EQ(model->samples_since_load, before.samples_since_load);
}

}  // namespace
}  // namespace solver
