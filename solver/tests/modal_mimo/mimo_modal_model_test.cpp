// The many-input modal model: mode split, stability, state conversions, and its recursion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mimo_models.hpp"
#include "solver/modal_mimo/mimo_modal_model.hpp"

namespace solver {
namespace {

using mimo_test::four_state_model;

// Outputs of one sample from the modal coordinates, by the same rule the Lur'e step uses.
std::vector<double> modal_outputs(const MimoModalModel& model, const std::vector<double>& u) {
    // The output starts at the operating-point value y0 and adds the direct feed-through d·u, with
    // d stored row-major as p×m. add_modal_output then adds the state's share, so the result must
    // equal reference_step's y for the same state and input.
    std::vector<double> y(model.p);
    for (std::size_t j = 0; j < model.p; ++j) {
        y[j] = model.y0[j];
        for (std::size_t k = 0; k < model.m; ++k) y[j] += model.d[j * model.m + k] * u[k];
    }
    model.add_modal_output(y);
    return y;
}

// A state away from the operating point is loaded and run for 60 samples, with the outputs checked
// against a long-double run of the physical recursion. The final state is then converted back to
// physical coordinates and must match the reference state as well.
TEST(MimoModalModel, FollowsThePhysicalRecursionFromALoadedState) {
    const MimoLinearModel lin = four_state_model();
    auto model = MimoModalModel::from_linear(lin);
    ASSERT_TRUE(model) << model.error();
    // The top-left 2×2 block gives the pair 0.8 ± 0.35i. Because the lower part is triangular, 0.5
    // and −0.3 stay as the two real modes.
    ASSERT_EQ(model->pair_lambda.size(), 1u);
    ASSERT_EQ(model->real_lambda.size(), 2u);

    const std::vector<double> x_start{1.5, -1.0, 0.0, 2.5};
    std::vector<double> work(4);
    // The same four-entry work buffer is reused by to_physical_state at the end.
    model->load_physical_state(x_start, work);
    std::vector<long double> x(x_start.begin(), x_start.end());
    for (int k = 0; k < 60; ++k) {
        // Input 0 is a smooth sine. Input 1 is 1.0 on samples 0, 7, 14, … and −0.25 on all others.
        const std::vector<double> u{std::sin(0.3 * k), k % 7 == 0 ? 1.0 : -0.25};
        // reference_step returns y for the current x and only then advances x in place. The modal
        // outputs are therefore taken before advance, with the same u.
        const std::vector<long double> expected = mimo_test::reference_step(lin, x, u);
        const std::vector<double> y = modal_outputs(*model, u);
        for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(y[j], static_cast<double>(expected[j]), 1e-12) << k << " " << j;
        model->advance(u);
    }
    std::vector<double> physical(4);
    model->to_physical_state(physical, work);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(physical[i], static_cast<double>(x[i]), 1e-12) << i;
}

TEST(MimoModalModel, SplitsRealModesAndPairsInEigenvalueOrder) {
    struct Case {
        const char* name;
        std::vector<double> a;
        std::size_t reals, pairs;
    };
    const double r = 0.9, th = 0.4;
    // The triangular case has eigenvalues 0.5, −0.2 and 0.7. The rotation case is r times a
    // rotation by th, giving 0.9·cos 0.4 ± 0.9·sin 0.4 i. The third case adds a real mode at −0.6,
    // coupled only through the 0.2 entry.
    const std::vector<Case> cases{
        {"triangular", {0.5, 0.3, 0.0, 0.0, -0.2, 0.1, 0.0, 0.0, 0.7}, 3, 0},
        {"rotation", {r * std::cos(th), -r * std::sin(th), r * std::sin(th), r * std::cos(th)}, 0, 1},
        {"rotation and a real mode",
         {r * std::cos(th), -r * std::sin(th), 0.2, r * std::sin(th), r * std::cos(th), 0.0, 0.0, 0.0, -0.6},
         1,
         1},
    };
    for (const Case& c : cases) {
        MimoLinearModel lin;
        // Each case stores a square matrix row-major, so n is the rounded square root of its size:
        // 9 entries give 3 and 4 entries give 2.
        lin.n = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(c.a.size()))));
        lin.m = 1;
        lin.p = 1;
        lin.a = c.a;
        // With b and c all ones, every mode is both driven and observed; w, x_op and y0 are zero.
        lin.b.assign(lin.n, 1.0);
        lin.c.assign(lin.n, 1.0);
        lin.d = {0.0};
        lin.w.assign(lin.n, 0.0);
        lin.x_op.assign(lin.n, 0.0);
        lin.y0 = {0.0};
        const auto model = MimoModalModel::from_linear(lin);
        ASSERT_TRUE(model) << c.name << ": " << model.error();
        EXPECT_EQ(model->real_lambda.size(), c.reals) << c.name;
        EXPECT_EQ(model->pair_lambda.size(), c.pairs) << c.name;
        // Every eigenvalue position is covered exactly once.
        std::vector<int> covered(lin.n, 0);
        // Each real mode claims one eigenvalue position, and each pair claims its index and the
        // next one. Together they must tile 0..n−1 with no gap and no overlap.
        for (const std::size_t l : model->real_index) ++covered[l];
        for (const std::size_t l : model->pair_index) {
            ++covered[l];
            ++covered[l + 1];
        }
        for (std::size_t l = 0; l < lin.n; ++l) EXPECT_EQ(covered[l], 1) << c.name << " " << l;
        for (const PairValue& lambda : model->pair_lambda) {
            // Only the real part is checked exactly; the imaginary part is compared by magnitude,
            // so either conjugate may be stored.
            EXPECT_NEAR(lambda.re, r * std::cos(th), 1e-12) << c.name;
            EXPECT_NEAR(std::abs(lambda.im), r * std::sin(th), 1e-12) << c.name;
        }
        // Per the checks, real_b holds m entries for each real mode and pair_c holds 2·p entries
        // for each pair.
        EXPECT_EQ(model->real_b.size(), c.reals * lin.m);
        EXPECT_EQ(model->pair_c.size(), 2 * c.pairs * lin.p);
    }
}

TEST(MimoModalModel, Failures) {
    struct Case {
        const char* name;
        std::vector<double> a;
        std::string error;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string unstable = "modálny model nie je stabilný (|λ| ≥ 1)";
    // The real cases −1.2 and 1 sit outside and on the unit circle. The pair
    // [[0.6,−0.8],[0.8,0.6]] has |λ| = √(0.36+0.64) = 1 exactly, and [[1,−0.5],[0.5,1]] has |λ| =
    // √1.25 ≈ 1.118. So |λ| = 1 is already rejected. The NaN case fails earlier, inside the
    // eigenvalue QR.
    const std::vector<Case> cases{
        {"real eigenvalue 1", {1.0, 0.0, 0.0, 0.5}, unstable},
        {"real eigenvalue -1.2", {0.5, 0.1, 0.0, -1.2}, unstable},
        {"pair on the unit circle", {0.6, -0.8, 0.8, 0.6}, unstable},
        {"pair outside", {1.0, -0.5, 0.5, 1.0}, unstable},
        {"not finite", {0.5, nan, 0.0, 0.5}, "eig: QR nekonvergovalo"},
    };
    for (const Case& c : cases) {
        MimoLinearModel lin;
        lin.n = 2;
        lin.m = 1;
        lin.p = 1;
        lin.a = c.a;
        lin.b = {1.0, 1.0};
        lin.c = {1.0, 1.0};
        lin.d = {0.0};
        lin.w = {0.0, 0.0};
        lin.x_op = {0.0, 0.0};
        lin.y0 = {0.0};
        const auto model = MimoModalModel::from_linear(lin);
        ASSERT_FALSE(model) << c.name;
        EXPECT_EQ(model.error(), c.error) << c.name;
    }
}

// Loading a physical state and reading it back must reproduce it to 1e-12, whatever the coupling
// in V.
TEST(MimoModalModel, StateRoundTripAndClear) {
    auto model = MimoModalModel::from_linear(four_state_model());
    ASSERT_TRUE(model) << model.error();
    const std::vector<double> x{0.3, 7.0, -2.5, 1e-3};
    std::vector<double> work(4), back(4);
    model->load_physical_state(x, work);
    model->to_physical_state(back, work);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(back[i], x[i], 1e-12) << i;

    // After clear_state the physical read-back equals x_op exactly, meaning no modal deviation is
    // left.
    model->clear_state();
    model->to_physical_state(back, work);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(back[i], model->x_op[i]) << i;
}

}  // namespace
}  // namespace solver
