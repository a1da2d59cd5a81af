// Block construction and the companion operations, checked against closed-form RC responses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "rt_blocks_fixtures.hpp"
#include "solver/mna/fast_path.hpp"
#include "test_support/allocation_counter.hpp"

namespace solver {
namespace {

using rt_test::kPortG;
using rt_test::RcLowPass;

// At 48 kHz, kDt·0.5 = 1/96000.
constexpr double kDt = 1.0 / 48000.0;

// Two nodes, two capacitors (node 2 to ground, node 1 to node 2) and two ports, the second sitting
// on ground. The start values are x0 = {1.0, 0.25}.
TEST(RtBlocksBuild, RecordHoldsCompanionsPortSourcesAndStartValues) {
    const std::vector<double> x0{1.0, 0.25};
    auto b = Block::build(2, {R{1, 0, kPortG}, R{1, 2, 1e-3}}, {{2, 0, 1e-7}, {1, 2, 2e-7}}, {{1, kPortG}, {0, 5.0}},
                          x0, kDt, 0.5, false, false);
    ASSERT_TRUE(b) << b.error();
    // A companion's conductance is C/(dt·θ). Here g1 = 1e-7·96000 = 9.6e-3 and g2 = 1.92e-2.
    const double g1 = 1e-7 / (kDt * 0.5), g2 = 2e-7 / (kDt * 0.5);
    // Element list: the partition's, then R and Isrc per capacitor, then one Isrc per port.
    ASSERT_EQ(b->mna.elements.size(), 8u);
    EXPECT_EQ(element_text(b->mna.elements[2]), element_text(R{2, 0, g1}));
    // A companion source starts at g times the capacitor's start voltage, which for the node 2 to
    // ground capacitor is 0.25 V.
    EXPECT_EQ(element_text(b->mna.elements[3]), element_text(Isrc{2, 0, g1 * 0.25}));
    // For the capacitor between nodes 1 and 2 the start voltage is 1.0 − 0.25 = 0.75 V.
    EXPECT_EQ(element_text(b->mna.elements[5]), element_text(Isrc{1, 2, g2 * 0.75}));
    // A port source carries g times the port voltage, read here from x0 at node 1, which is 1.0.
    EXPECT_EQ(element_text(b->mna.elements[6]), element_text(Isrc{1, 0, kPortG * 1.0}));
    EXPECT_EQ(element_text(b->mna.elements[7]), element_text(Isrc{0, 0, 0.0}));  // a port on ground reads 0 V
    ASSERT_EQ(b->companions.size(), 2u);
    // A companion records the index of its Isrc. Its resistor sits one place before, at index 4
    // for the second capacitor.
    EXPECT_EQ(b->companions[1].isrc, 5u);
    EXPECT_DOUBLE_EQ(b->companions[1].g, g2);
    EXPECT_DOUBLE_EQ(b->companions[1].i, g2 * 0.75);
    EXPECT_EQ(b->port_sources[0].elem, 6u);
    EXPECT_EQ(b->port_sources[1].elem, 7u);
    // Port voltages start from x0 at the port nodes. The port on ground gives 0.
    EXPECT_EQ(b->port_now, (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(b->port_before, b->port_now);
    // `sources` lists the index of every Isrc: the companions at 3 and 5, then the ports at 6 and
    // 7.
    EXPECT_EQ(b->sources, (std::vector<std::uint64_t>{3, 5, 6, 7}));
    // Every state vector starts at the given start values.
    for (const auto* v : {&b->x, &b->x_prev, &b->x_start, &b->x_dc, &b->x_pred}) EXPECT_EQ(*v, x0);
    EXPECT_EQ(b->companion_i_start, (std::vector<double>{0.0, 0.0}));
    // The saved Jacobian holds n·n = 4 entries.
    EXPECT_EQ(b->jm_saved.size(), 4u);
    EXPECT_TRUE(b->all_linear);
    EXPECT_FALSE(b->reduced.has_value());
    EXPECT_TRUE(b->ws.plan.has_value());
    EXPECT_EQ(b->ws.tol, 1e-5);
    EXPECT_TRUE(b->ws.use_limiting);
    EXPECT_EQ(b->last_change, std::numeric_limits<double>::infinity());
    EXPECT_EQ(b->newton_limit, 20u);
    EXPECT_EQ(b->reuse_max, 8u);
    EXPECT_TRUE(b->extrapolate);
    // Tolerances and limits of the step and the Newton reuse as built.
    EXPECT_EQ(b->reuse_tol, 0.001);
    EXPECT_EQ(b->max_step, 30.0);
    EXPECT_EQ(b->predict_tol, 0.002);
    EXPECT_EQ(b->noise_gain, 0.0);
    EXPECT_EQ(b->fast_iterations, 0u);
    EXPECT_EQ(b->cache_capacity, 0u);
    EXPECT_FALSE(b->reuse || b->split || b->no_retry || b->lists_valid || b->held);
    EXPECT_EQ(b->x_fast, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(b->rhs_base, (std::vector<double>{0.0, 0.0}));
    // The seed is computed from the node count n = 2 alone, which is why equal-sized blocks share
    // it.
    EXPECT_EQ(b->noise_state, (2 * 0xd1b54a32d192ed03ULL) ^ 0x9e3779b97f4a7c15ULL);
}

// Reference recurrences: trapezoid (θ = 0.5) is v' = ((1−a)v + a(u' + u))/(1+a) with a = dt/(2τ),
// and backward Euler (θ = 1) is v' = (v + a·u')/(1+a) with a = dt/τ. The input is a unit step for
// 100 samples, then a 3 kHz sine.
TEST(RtBlocksBuild, TrapezoidalAndEulerStepsMatchTheClosedFormOfAnRcLowPass) {
    const RcLowPass rc;
    for (const double theta : {0.5, 1.0}) {
        auto b = rc.build(kDt, theta);
        ASSERT_TRUE(b) << b.error();
        double v = 0.0, u_old = 0.0;
        double worst = 0.0;
        for (int n = 0; n < 200; ++n) {
            const double u = n < 100 ? 1.0 : std::sin(2.0 * std::numbers::pi * 3000.0 * n * kDt);
            rt_test::linear_sample(*b, u);
            if (theta == 0.5) {
                const double a = kDt / (2.0 * rc.tau());
                v = ((1.0 - a) * v + a * (u + u_old)) / (1.0 + a);
            } else {
                const double a = kDt / rc.tau();
                v = (v + a * u) / (1.0 + a);
            }
            u_old = u;
            // Index 1 is the node compared against the closed form, the capacitor voltage `v`.
            worst = std::max(worst, std::abs(b->x[1] - v));
        }
        EXPECT_LT(worst, 1e-9) << "theta " << theta;
    }
}

// Samples 20–29 take 2 sub-steps and samples 30–39 take 8. Inside a sample the input is
// interpolated linearly, so for k = 2 the first sub-step runs from fraction 0 to 0.5 and the
// second from 0.5 to 1. Each sub-step follows the same recurrence with h = dt/k.
TEST(RtBlocksBuild, SubStepsFollowTheClosedFormWithTheShorterStep) {
    const RcLowPass rc;
    for (const double theta : {0.5, 1.0}) {
        auto b = rc.build(kDt, theta);
        ASSERT_TRUE(b) << b.error();
        double v = 0.0, u_old = 0.0, worst = 0.0;
        const auto reference_step = [&](double h, double u_new, double u_prev) {
            if (theta == 0.5) {
                const double a = h / (2.0 * rc.tau());
                v = ((1.0 - a) * v + a * (u_new + u_prev)) / (1.0 + a);
            } else {
                const double a = h / rc.tau();
                v = (v + a * u_new) / (1.0 + a);
            }
        };
        for (int n = 0; n < 60; ++n) {
            const double u = std::sin(2.0 * std::numbers::pi * 2000.0 * n * kDt) + (n > 5 ? 0.5 : 0.0);
            const std::uint64_t k = (n >= 20 && n < 40) ? (n < 30 ? 2 : 8) : 1;
            rt_test::linear_sample(*b, u, k);
            for (std::uint64_t s = 1; s <= k; ++s) {
                const double f0 = static_cast<double>(s - 1) / static_cast<double>(k);
                const double f1 = static_cast<double>(s) / static_cast<double>(k);
                reference_step(kDt / static_cast<double>(k), u_old + (u - u_old) * f1, u_old + (u - u_old) * f0);
            }
            u_old = u;
            worst = std::max(worst, std::abs(b->x[1] - v));
        }
        EXPECT_LT(worst, 1e-9) << "theta " << theta;
        // Back at one step per sample every conductance element carries its base value.
        EXPECT_EQ(std::get<R>(b->mna.elements[b->companions[0].isrc - 1]).g, b->companions[0].g);
    }
}

// With r = (1−θ)/θ, the capacitor current is (i − g·v)/r. Scaling g by 4 must move `i` so that
// this current stays the same. For θ = 1, r is 0 and the source reduces to g·v. Example: at θ =
// 0.5, r = 1, so i goes from 0.02 to 0.02 + 3g·0.7.
TEST(RtBlocksBuild, ScaleCompanionsCarriesTheCapacitorCurrentOver) {
    const RcLowPass rc;
    for (const double theta : {0.5, 0.75, 1.0}) {
        auto b = rc.build(kDt, theta);
        ASSERT_TRUE(b);
        b->x = {0.3, 0.7};
        Companion& c = b->companions[0];
        c.i = 0.02;
        const double r = (1.0 - theta) / theta;
        const double v = 0.7;
        b->scale_companions(4);
        const double g4 = 4.0 * c.g;
        EXPECT_DOUBLE_EQ(std::get<R>(b->mna.elements[c.isrc - 1]).g, g4);
        if (r > 0.0) {
            EXPECT_NEAR((c.i - g4 * v) / r, (0.02 - c.g * v) / r, 1e-12) << theta;
        } else {
            EXPECT_DOUBLE_EQ(c.i, g4 * v);
        }
    }
}

TEST(RtBlocksBuild, InterpolatedPortSourcesRunFromTheOldToTheNewValue) {
    auto b = RcLowPass{}.build(kDt, 0.5);
    ASSERT_TRUE(b);
    b->port_before = {-1.0};
    b->port_now = {3.0};
    for (const auto& [fraction, volts] : {std::pair{0.0, -1.0}, {0.25, 0.0}, {1.0, 3.0}}) {
        b->interpolate_sources(fraction);
        EXPECT_DOUBLE_EQ(std::get<Isrc>(b->mna.elements[b->port_sources[0].elem]).i, volts * kPortG);
    }
}

// With no companions and no ports, the source, step and scaling operations leave every element as
// it was.
TEST(RtBlocksBuild, BlockWithoutCapacitorsOrPortsStepsAsANoOp) {
    auto b = Block::build(1, {R{1, 0, 1.0}, Isrc{1, 0, 2.0}}, {}, {}, {2.0}, kDt, 0.5, false, false);
    ASSERT_TRUE(b) << b.error();
    EXPECT_TRUE(b->companions.empty());
    EXPECT_TRUE(b->companion_i_start.empty());
    EXPECT_TRUE(b->port_sources.empty() && b->port_now.empty() && b->port_before.empty());
    const auto before = element_text(b->mna.elements[1]);
    b->interpolate_sources(0.5);
    b->accept_step();
    b->scale_companions(2);
    EXPECT_EQ(element_text(b->mna.elements[1]), before);
}

// Each device is placed in the same three-node block. `all_linear` follows the device class.
// `fast` needs the topology flag, an eligible device and the global FAST_PATH_ALLOWED switch all
// at once. The cases show that a current limit (ilim 0.5) makes an op-amp nonlinear yet still
// eligible, that any crossover depth, NaN included, excludes it, and that a transistor counts as
// linear only with a finite frozen point.
TEST(RtBlocksBuild, LinearityAndFastPathFollowTheElementClasses) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto follower = [](double ilim, double vmax, double kdb) {
        OpAmp2 op;
        op.p = 1; op.m = 3; op.x = 2; op.o = 3;
        op.gm = 1e-3; op.ilim = ilim; op.vmax = vmax; op.gout = 0.01; op.kdb = kdb; op.vdb = 0.005;
        return Element{op};
    };
    const auto bjt = [](std::optional<std::pair<double, double>> lin) {
        return Element{Bjt{0, 3, 2, 1e-14, 1.0, 100.0, 5.0, true, 0.0, 0.0, 0.0, lin}};
    };
    struct Case {
        const char* what;
        Element device;
        bool linear;
        bool eligible;
    };
    const Case cases[] = {
        {"resistor only", R{2, 3, 1e-3}, true, true},
        {"gyrator", Gyr{2, 0, 3, 0, 1e-3}, true, true},
        {"ideal two-stage op-amp", follower(1.0, 1e5, 0.0), true, true},
        {"current-limited op-amp", follower(0.5, 1e5, 0.0), false, true},
        {"crossover op-amp", follower(1.0, 1e5, 0.1), false, false},
        {"NaN crossover depth", follower(1.0, 1e5, nan), false, false},
        {"frozen transistor", bjt(std::pair{0.6, -5.0}), true, true},
        {"transistor with a NaN point", bjt(std::pair{nan, 0.0}), false, false},
        {"free transistor", bjt(std::nullopt), false, false},
        {"diode", Diode{3, 0, 1e-14, 1.0, std::nullopt}, false, false},
    };
    for (const Case& c : cases) {
        for (const bool sw : {false, true}) {
            auto b = Block::build(3, {R{1, 0, kPortG}, R{2, 0, 1e-3}, R{3, 0, 1e-3}, R{1, 3, 1e-3}, c.device},
                                  {{2, 0, 1e-9}}, {{1, kPortG}}, {0.0, 0.0, 0.0}, kDt, 0.5, sw, false);
            ASSERT_TRUE(b) << c.what << ": " << b.error();
            EXPECT_EQ(b->all_linear, c.linear) << c.what;
            EXPECT_EQ(b->fast, sw && c.eligible && FAST_PATH_ALLOWED.get()) << c.what;
            EXPECT_EQ(b->sw_topology, sw);
        }
    }
}

// The block-reduction option combined with `sw_topology` is refused before any factorisation.
TEST(RtBlocksBuild, FailuresOfTheBuildAreReported) {
    const RcLowPass rc;
    // The option clash is found before anything else, even on an all-linear block.
    EXPECT_EQ(rc.build(kDt, 0.5, true, true).error(),
              "redukcia bloku nejde spolu s kontrolou topológie (`sw_topology`)");
    // Two nodes tied by a huge conductance: the second pivot cancels to nothing.
    auto singular = Block::build(2, {R{1, 2, 1e20}}, {}, {}, {0.0, 0.0}, kDt, 0.5, false, false);
    ASSERT_FALSE(singular);
    EXPECT_EQ(singular.error(), "FixedLu: singulárny Jacobián bloku");
}

// The two blocks differ in R, C, dt and θ but have the same size, so their noise seeds match.
TEST(RtBlocksBuild, EqualSizedBlocksShareTheNoiseSeed) {
    auto a = RcLowPass{}.build(kDt, 0.5);
    auto b = RcLowPass{1.0, 1.0}.build(2 * kDt, 1.0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->noise_state, b->noise_state);
}

// The allocation count is compared before and after ten rounds of the per-step operations.
TEST(RtBlocksBuild, InPlaceOperationsAllocateNothing) {
    auto b = RcLowPass{}.build(kDt, 0.5);
    ASSERT_TRUE(b);
    const auto before = kuv::testing::allocation_count();
    for (int i = 0; i < 10; ++i) {
        b->interpolate_sources(0.5);
        b->scale_companions(8);
        b->scale_companions(1);
        b->accept_step();
    }
    EXPECT_EQ(kuv::testing::allocation_count(), before);
}

// The copy is deep: changing its state, companions or elements leaves the source block untouched,
// and the copy keeps its factor plan.
TEST(RtBlocksBuild, ClonedBlocksAreIndependent) {
    std::vector<Block> blocks;
    blocks.push_back(*RcLowPass{}.build(kDt, 0.5));
    auto copy = clone_blocks(blocks);
    copy[0].x[1] = 5.0;
    copy[0].companions[0].i = 1.0;
    std::get<R>(copy[0].mna.elements[0]).g = 1.0;
    EXPECT_EQ(blocks[0].x[1], 0.0);
    EXPECT_EQ(blocks[0].companions[0].i, 0.0);
    EXPECT_EQ(std::get<R>(blocks[0].mna.elements[0]).g, kPortG);
    EXPECT_TRUE(copy[0].ws.plan.has_value());
}

// The table maps global node numbers to local ones, so 4 becomes 2, 2 becomes 1 and 0 stays 0. The
// entries for nodes 1 and 3 are never read.
TEST(RtBlocksBuild, LocalizeCapacitorsMapsBothEnds) {
    const std::vector<CapacitorEntry> caps{{4, 0, 1e-9}, {2, 4, 2e-9}};
    const std::vector<std::uint64_t> table{0, 9, 1, 9, 2};
    const auto out = localize_capacitors(caps, table);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].a, 2u);
    EXPECT_EQ(out[0].b, 0u);
    EXPECT_EQ(out[1].a, 1u);
    EXPECT_EQ(out[1].b, 2u);
    EXPECT_EQ(out[1].c, 2e-9);
}

}  // namespace
}  // namespace solver
