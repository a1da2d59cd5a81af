// Modal models of random band settings: every one must build, decay and match its network.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "solver/board/block_descriptors.hpp"
#include "solver/board/m11.hpp"
#include "vrk_h47/board_model.hpp"
#include "vrk_h47/edge_modes.hpp"
#include "vrk_h47/modal_cache.hpp"

namespace vrk_h47 {
namespace {

ModelSettings random_settings(std::mt19937_64& rng) {
    std::uniform_real_distribution<float> gain(-12.0f, 12.0f);
    ModelSettings s;
    for (float& b : s.bands) b = gain(rng);
    s.eq_on = 1;
    return s;
}

// Prints every mode near or outside the unit circle with its weight, as the
// decomposition without pruning sees it.
void print_edge_modes(ModalCache& cache) {
    const auto lin = cache.engine->linearize(cache.sw_node);
    ASSERT_TRUE(lin.has_value());
    const auto all = solver::ModalModel::from_linear(*lin, 0.0);
    ASSERT_TRUE(all.has_value()) << all.error();
    double total = std::fabs(lin->D);
    auto weight = [&](double num, double re, double im) {
        const double margin = 1.0 - std::hypot(re, im);
        return num / (margin > 1e-15 ? margin : 1e-15);
    };
    for (const auto& m : all->real_modes) total += weight(std::fabs(m.b * m.c), m.lambda, 0.0);
    for (const auto& m : all->complex_modes)
        total += weight(2.0 * std::hypot(m.b_re, m.b_im) * std::hypot(m.c_re, m.c_im), m.lambda_re, m.lambda_im);
    for (const auto& m : all->real_modes) {
        if (std::fabs(m.lambda) < 1.0 - 1e-9) continue;
        const double w = weight(std::fabs(m.b * m.c), m.lambda, 0.0);
        std::printf("  real λ=%.17g |λ|-1=%.3e b=%.3e c=%.3e weight=%.3e (%.3e of total, prune at 1e-9) %s\n",
                    m.lambda, std::fabs(m.lambda) - 1.0, m.b, m.c, w, w / total, w < 1e-9 * total ? "pruned" : "KEPT");
    }
    for (const auto& m : all->complex_modes) {
        const double mag = std::hypot(m.lambda_re, m.lambda_im);
        if (mag < 1.0 - 1e-9) continue;
        const double w = weight(2.0 * std::hypot(m.b_re, m.b_im) * std::hypot(m.c_re, m.c_im), m.lambda_re, m.lambda_im);
        std::printf("  pair λ=%.17g%+.17gi |λ|-1=%.3e |b|=%.3e |c|=%.3e weight=%.3e (%.3e of total) %s\n", m.lambda_re,
                    m.lambda_im, mag - 1.0, std::hypot(m.b_re, m.b_im), std::hypot(m.c_re, m.c_im), w, w / total,
                    w < 1e-9 * total ? "pruned" : "KEPT");
    }
}

// A random setting that shows the fault at 48 kHz without oversampling on the first build
// of a fresh cache: the decomposition keeps an unexcited mode at λ = −1 whose |λ| comes out
// at or above 1 by rounding.
const ModelSettings kFixture{{6.1052475f,   10.7832279f,  -9.18205738f, 9.40591621f,  -8.60948277f, -10.6777639f,
                              7.98055267f,  9.61705017f,  -5.82820606f, 5.22973633f,  6.13788223f,  2.30853081f,
                              -2.46130943f, -4.59531069f, 7.97204208f,  -4.70387554f, 11.8862839f,  11.8476639f,
                              8.79701996f,  -5.57732773f, 2.89347839f,  -4.98433256f, -10.9626904f, -11.1972408f,
                              -9.03165817f, -7.95062208f, -3.1894455f,  -4.05761337f, 4.00715256f},
                             1};

TEST(ModalStability, UnexcitedNyquistModesNoLongerDecideTheBuild) {
    auto cache = ModalCache::create();
    ASSERT_TRUE(cache.has_value()) << cache.error();
    const auto built = compute_modal_model(*cache, ModalRequest{48000.0, kFixture});
    ASSERT_TRUE(built.has_value()) << built.error();
    EXPECT_TRUE(modes_decay(*built));

    // What the decomposition alone keeps for these settings, and what the mend moves.
    std::printf("modes near the unit circle:\n");
    print_edge_modes(*cache);
    const auto lin = cache->engine->linearize(cache->sw_node);
    ASSERT_TRUE(lin.has_value());
    auto raw = solver::ModalModel::from_linear(*lin, kModalPrune);
    ASSERT_TRUE(raw.has_value()) << raw.error();
    EXPECT_FALSE(modes_decay(*raw)) << "the fixture no longer shows the fault";
    const std::size_t moved = prune_unexcited_edge_modes(*raw, *lin);
    std::printf("moved to the pruned modes: %zu\n", moved);
    EXPECT_GE(moved, 1u);
    EXPECT_TRUE(modes_decay(*raw));
    EXPECT_EQ(raw->register_count, built->register_count);
    // The moved modes played nothing: the impulse response is the network's to rounding.
    const solver::ModalCheck check = raw->verify(*lin, 4096);
    EXPECT_LE(check.max_difference, 1e-9 * check.max_reference);
}

// A diagonal network: one stable mode carrying the signal and one on the unit circle
// with the given gain; the unit-circle mode is kept by the decomposition (prune 0).
struct EdgeCase {
    const char* what;
    double lambda;
    double b;
    double c;
    bool moved;
};

TEST(ModalStability, OnlyUnexcitedModesOnTheCircleAreMoved) {
    const EdgeCase cases[] = {
        {"rounding residue just outside", -1.0 - 4.4e-16, 1e-19, 1e-4, true},
        {"rounding residue just inside", -1.0 + 2.2e-16, 1e-19, 1e-4, true},
        {"exactly on the circle, not observed", 1.0, 1.0, 0.0, true},
        {"excited mode on the circle stays", -1.0, 1e-3, 1.0, false},
        {"unexcited but clearly growing stays", -1.001, 0.0, 1.0, false},
        {"unexcited but clearly decaying stays", 0.999, 0.0, 1.0, false},
    };
    for (const EdgeCase& e : cases) {
        solver::LinearModel lin;
        lin.n = 2;
        lin.A = {0.5, 0.0, 0.0, e.lambda};
        lin.B = {1.0, e.b};
        lin.C = {1.0, e.c};
        lin.x0 = {0.0, 0.0};
        lin.D = 0.25;
        auto model = solver::ModalModel::from_linear(lin, 0.0);
        ASSERT_TRUE(model.has_value()) << model.error();
        ASSERT_EQ(model->register_count, 2u) << e.what;
        const std::size_t moved = prune_unexcited_edge_modes(*model, lin);
        EXPECT_EQ(moved, e.moved ? 1u : 0u) << e.what;
        EXPECT_EQ(model->register_count, e.moved ? 1u : 2u) << e.what;
        EXPECT_EQ(model->real_states.size(), model->real_modes.size()) << e.what;
        // The runner's coefficient form follows the kept list (the runner would fall back to
        // the slower records otherwise).
        EXPECT_EQ(model->run_form.real_count, model->real_modes.size()) << e.what;
        EXPECT_EQ(model->run_form.pair_count, model->complex_modes.size()) << e.what;
        if (e.moved) {
            EXPECT_TRUE(modes_decay(*model)) << e.what;
        }
        if (e.moved && e.b * e.c != 0.0) {
            EXPECT_GT(model->pruned_fraction, 0.0) << e.what;
        }
    }
}

// Seeded random band settings at 48 kHz host rate and every oversampling factor. Set
// KUV_MODAL_STABILITY_SETTINGS to run more per factor than the CI's share.
TEST(ModalStability, RandomSettingsBuildStableModelsAtEveryFactor) {
    int per_factor = 100;
    if (const char* env = std::getenv("KUV_MODAL_STABILITY_SETTINGS")) per_factor = std::max(1, std::atoi(env));
    auto cache = ModalCache::create();
    ASSERT_TRUE(cache.has_value()) << cache.error();
    for (const double rate : {48000.0, 96000.0, 192000.0}) {
        std::mt19937_64 rng(12 + static_cast<std::uint64_t>(rate));
        int failed = 0;
        for (int i = 0; i < per_factor; ++i) {
            const ModelSettings s = random_settings(rng);
            const auto r = compute_modal_model(*cache, ModalRequest{rate, s});
            if (r && modes_decay(*r)) continue;
            ++failed;
            ADD_FAILURE() << "rate " << rate << ", setting " << i << ": " << (r ? "growing mode" : r.error());
            print_edge_modes(*cache);
        }
        std::printf("model rate %.0f Hz: %d of %d settings failed\n", rate, failed, per_factor);
    }
}

}  // namespace
}  // namespace vrk_h47
