// The hand-coded stage: parameters, offset draws, oversampling and its edge cases.
#include "solver/front_back/stage_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>

#include "solver/board/front_back_store.hpp"
#include "solver/front_back/stage_laws.hpp"
#include "test_support/allocation_counter.hpp"

namespace solver::front_back {
namespace {

// create's failure is reported by the EXPECT, and the value is then taken for the test to use.
StageModel make(double dt, const ModelParams& p = ModelParams{}) {
    auto s = StageModel::create(dt, p);
    EXPECT_TRUE(s.has_value());
    return *s;
}

// The draw written out from its definition, independently of the library's hash.
double draw(std::uint64_t seed, std::string_view name) {
    std::uint64_t h = (seed * 0x9e3779b97f4a7c15ULL) ^ 0xcbf29ce484222325ULL;
    for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ULL;
    const std::uint64_t m = (h ^ (h >> 33)) * 0xff51afd7ed558ccdULL;
    return static_cast<double>((m ^ (m >> 33)) >> 11) * 0x1p-53;
}

TEST(StageModel, RefusesABadTimeStep) {
    // Zero, negative, NaN and infinite steps are all refused, with a message that begins with a
    // fixed prefix.
    for (double dt : {0.0, -1e-5, std::nan(""), HUGE_VAL}) {
        const auto s = StageModel::create(dt, ModelParams{});
        ASSERT_FALSE(s.has_value()) << dt;
        EXPECT_TRUE(s.error().starts_with("neplatný časový krok")) << s.error();
    }
}

TEST(StageModel, FreshStageHoldsTheStartValues) {
    const StageModel s = make(1.0 / 96000);
    EXPECT_EQ(s.r_a, 6956.0);
    // The second pot part starts at 5095 Ω, written here as the exact double the model produces.
    EXPECT_EQ(s.r_b, 5094.999999999999);
    EXPECT_EQ(s.slew, 1e9);
    EXPECT_EQ(s.offset1, 0.0);
    EXPECT_EQ(s.offset2, 0.0);
    EXPECT_EQ(s.oversampling, 4u);
    EXPECT_EQ(s.v_drive, -0.5);
    // The starting state values are checked with exact equality.
    EXPECT_EQ(s.z_pin, -0.5);
    EXPECT_EQ(s.w_det, 0.5);
    EXPECT_FALSE(s.quick_exit);
    EXPECT_TRUE(s.structured_solve);
    EXPECT_TRUE(s.fast);
}

TEST(StageModel, PotPositionsSetThePotParts) {
    struct Case {
        double a, b, r_a, r_b;
    };
    // Positions scale a 47 kΩ and a 10 kΩ part and are clamped to [1e-6, 0.999999]. For example,
    // 0.25 gives 11750 Ω.
    const Case cases[] = {
        {0.25, 0.4, 0.25 * 47000, 0.4 * 10000},
        {1.0, 1.0, 0.999999 * 47000, 0.999999 * 10000},
        {0.0, 0.0, 1e-6 * 47000, 1.0},  // the second part never drops below 1 Ω
        {-3.0, 7.0, 1e-6 * 47000, 0.999999 * 10000},
        {std::nan(""), std::nan(""), 6956.0, 5094.999999999999},  // NaN counts as absent
    };
    for (const Case& c : cases) {
        ModelParams p;
        // Entries are looked up by the board's pot names.
        p.pot_positions[std::string(board::fb_stage_pot_1())] = c.a;
        p.pot_positions[std::string(board::fb_stage_pot_2())] = c.b;
        const StageModel s = make(1.0 / 48000, p);
        EXPECT_DOUBLE_EQ(s.r_a, c.r_a) << c.a;
        EXPECT_DOUBLE_EQ(s.r_b, c.r_b) << c.b;
    }
}

TEST(StageModel, OffsetDrawsAndSlewFollowTheTwoStageSwitch) {
    ModelParams p;
    p.two_stage_opamps = true;
    p.opamp_offset = 0.004;
    p.opamp_slew = 1.3e7;
    for (std::uint64_t seed : {1ULL, 7ULL, 0xfedcba9876543210ULL}) {
        p.seed = seed;
        const StageModel s = make(1.0 / 96000, p);
        // Each offset is (2·draw − 1)·opamp_offset, so it lies within ±4 mV and depends on both
        // the seed and the op-amp's name.
        EXPECT_EQ(s.offset1, (2.0 * draw(seed, board::fb_stage_offset_1()) - 1.0) * 0.004);
        EXPECT_EQ(s.offset2, (2.0 * draw(seed, board::fb_stage_offset_2()) - 1.0) * 0.004);
        EXPECT_NE(s.offset1, s.offset2);
        // The slew limit is stored per step: 1.3e7 V/s × (1/96000) s ≈ 135 V per step.
        EXPECT_EQ(s.slew, 1.3e7 / 96000);
    }
    // Parameters change in place; the state stays.
    StageModel s = make(1.0 / 96000, p);
    // Fifty steps give the stage a non-trivial state before the parameters change.
    for (int k = 0; k < 50; ++k) s.step(0.5 * std::sin(k * 0.3), 0.1);
    const double before = s.v_out;
    p.two_stage_opamps = false;
    s.set_params(p);
    // Without two-stage op-amps, the offsets drop to zero and the slew returns to 1e9 per step.
    EXPECT_EQ(s.offset1, 0.0);
    EXPECT_EQ(s.slew, 1e9);
    EXPECT_EQ(s.v_out, before);
}

TEST(StageModel, EqualRectifierInputTakesThePositiveBranchWithoutCurrent) {
    StageModel s = make(1.0 / 96000);
    s.v_couple = 0.37;
    s.i_pos = 1e-4;
    // The input equals v_couple, so the rectifier has no drive and carries nothing.
    s.solve(0.37, 0.0, s.dt);
    EXPECT_EQ(s.i_rect, 0.0);
    EXPECT_EQ(s.i_pos, 0.0);
    EXPECT_EQ(s.v_couple, 0.37);
}

TEST(StageModel, NegativeDetectorDriveSkipsTheDetectorSolve) {
    StageModel s = make(1.0 / 96000);
    s.solve(4.3, 0.0, s.dt);
    // The drive is the current arriving from 12 V through 39 kΩ, less what leaves through r_b.
    const double drive = (12.0 - s.y) / 39000.0 - s.y / s.r_b;
    ASSERT_LE(drive, 0.0);
    EXPECT_EQ(s.w_det, 0.5);
    // With no solve, the pin sits 56 kΩ × drive away from y.
    EXPECT_DOUBLE_EQ(s.z_pin, s.y - 56000.0 * drive);
}

TEST(StageModel, ClippedSecondOpAmpDrivesThroughItsLimit) {
    StageModel s = make(1.0 / 96000);
    // A 10 V input drives the second op-amp into its limit.
    s.solve(10.0, 0.0, s.dt);
    // The pin lies 100 Ω along the 320 Ω path from 13 V to v_drive.
    EXPECT_DOUBLE_EQ(s.z_pin, 13.0 - 100.0 * (13.0 - s.v_drive) / 320.0);
    // Node v_drive balances 13 V behind 320 Ω against its three diodes.
    const double diodes = stage_diode(s.v_drive - s.v_shunt, false).i + stage_diode(s.v_drive - s.v_c1, false).i +
                          stage_diode(s.v_drive - s.v_c5, false).i;
    // Kirchhoff's current law at v_drive must hold to within 1 µA.
    EXPECT_NEAR((s.v_drive - 13.0) / 320.0 + diodes, 0.0, 1e-6);
}

TEST(StageModel, OneSubStepSolvesTheSampleDirectly) {
    StageModel s = make(1.0 / 96000);
    // Zero sub-steps are raised to one.
    s.set_oversampling(0);
    EXPECT_EQ(s.oversampling, 1u);
    StageModel t = s;
    for (int k = 0; k < 20; ++k) {
        const double a = 3.0 * std::sin(0.2 * k), b = 0.2 * std::cos(0.1 * k);
        const double before = s.v_out;
        // With one sub-step, step is a single solve over the whole dt on the raw sample. out_start
        // keeps the previous output.
        EXPECT_EQ(s.step(a, b), t.solve(a, b, t.dt));
        EXPECT_EQ(s.out_start, before);
    }
}

TEST(StageModel, OversampledStepRunsCatmullRomSubSteps) {
    for (unsigned n : {2u, 4u}) {
        StageModel s = make(1.0 / 48000);
        s.set_oversampling(n);
        StageModel t = s;
        std::array<std::array<double, 2>, 4> hist{};
        for (int k = 0; k < 30; ++k) {
            const double a = 2.0 * std::sin(0.4 * k), b = 0.3 * std::sin(0.05 * k);
            // Mirrors the stage's history: the newest sample enters at the back and the oldest
            // drops out.
            hist = {hist[1], hist[2], hist[3], {a, b}};
            for (unsigned i = 1; i <= n; ++i) {
                // For n = 4, r takes the values 0.25, 0.5, 0.75 and 1, each with a sub-step of
                // dt/4. The curve runs from hist[1] to hist[2], so the output trails the newest
                // sample by one.
                const double r = static_cast<double>(i) / n;
                t.solve(catmull_rom(hist[0][0], hist[1][0], hist[2][0], hist[3][0], r),
                        catmull_rom(hist[0][1], hist[1][1], hist[2][1], hist[3][1], r), t.dt / n);
            }
            // Exact equality holds because both stages perform the same operations in the same
            // order.
            ASSERT_EQ(s.step(a, b), t.v_out) << k;
        }
        EXPECT_EQ(s.history, hist);
    }
}

// With slew windows of 0 both op-amps hold their outputs, so a sub-step drives the network
// with exactly z_pin. The unclipped solve is followed by a clipped one when the second op-amp's
// output would pass its limit behind its 100 Ω: z + 100 × (current out of its pin) > 13, the
// current being the 220 Ω drive's plus the 56 kΩ feedback's. A twin stage solves the unclipped
// network alone to tell which applies.
TEST(StageModel, ClippedReSolveFollowsTheSecondOpAmpsPinCurrent) {
    int clipped = 0, unclipped = 0;
    for (double z = 0.5; z < 13.0; z += 0.25) {
        for (double y : {0.0, 6.0}) {
            StageModel s = make(1.0 / 96000);
            // A few steps at 0.5 V leave charge on the capacitors, so the diodes do not all start
            // at rest.
            for (int k = 0; k < 20; ++k) s.network_step(0.5, 220.0, 0.0, s.dt);  // a slightly charged network
            // A zero slew window keeps y and z_pin fixed through the solve.
            s.slew = 0.0;
            s.y = y;
            s.z_pin = z;
            // One twin takes the unclipped network step and the other the clipped one, as the two
            // outcomes to compare against.
            StageModel open = s;
            open.network_step(z, 220.0, 0.0, s.dt);
            StageModel limited = s;
            limited.network_step(13.0, 320.0, 0.0, s.dt);
            s.solve(0.3, 0.0, s.dt);
            ASSERT_EQ(s.y, y);
            // The pin current is the 220 Ω drive's current plus the 56 kΩ feedback's current.
            const double pin = ((z - open.v_drive) / 220.0 + (y - z) / 56000.0) * 100.0 + z;
            if (pin > 13.0) {
                ++clipped;
                EXPECT_NEAR(s.v_drive, limited.v_drive, 1e-5) << z;
                EXPECT_DOUBLE_EQ(s.z_pin, 13.0 - 100.0 * (13.0 - s.v_drive) / 320.0) << z;
            } else {
                ++unclipped;
                EXPECT_EQ(s.v_drive, open.v_drive) << z;
                EXPECT_EQ(s.z_pin, z);
            }
        }
    }
    // Both branches must occur often enough for the test to mean something.
    EXPECT_GT(clipped, 10);
    EXPECT_GT(unclipped, 4);
}

// A conducting diode's Newton step is held to 0.2 V: otherwise a jump of the drive throws it
// deep into the exponential, from where Newton crawls back about nVt per iteration.
TEST(StageModel, ConductingDiodesTakeADriveJumpInAFewIterations) {
    for (double rate : {48000.0, 96000.0, 192000.0}) {
        for (const auto& [u, r] : {std::pair{13.0, 220.0}, std::pair{13.0, 320.0}, std::pair{8.0, 220.0}}) {
            StageModel s = make(1.0 / rate);
            s.quick_exit = true;
            // Fifty steps at 1 V settle the network with D2 conducting before the jump.
            for (int k = 0; k < 50; ++k) s.network_step(1.0, r, 0.0, s.dt);
            ASSERT_GT(s.v_drive - s.v_c1, 0.3);  // D2 conducts
            const std::uint64_t before = s.iterations;
            s.network_step(u, r, 0.0, s.dt);
            // The jump to u must settle within 12 Newton iterations, with no failures.
            EXPECT_LE(s.iterations - before, 12u) << rate << " Hz, " << u << " V behind " << r << " Ω";
            EXPECT_EQ(s.failures, 0u);
        }
    }
}

// A tone burst at the rectifier and a small signal at the network input.
template <class F>
void run_burst(StageModel& s, int samples, F&& each) {
    // A 1 kHz tone goes to the rectifier, while the network input gets 370 Hz at 0.05 V.
    const double w = 2.0 * std::numbers::pi * 1000.0 * s.dt;
    for (int k = 0; k < samples; ++k) {
        // The level switches between 6 V and 0.3 V every 2000 samples, about 21 ms at 96 kHz.
        const double level = (k / 2000) % 2 == 0 ? 6.0 : 0.3;
        each(s.step(level * std::sin(w * k), 0.05 * std::sin(0.37 * w * k)));
    }
}

TEST(StageModel, StructuredAndPivotingSolvesGiveTheSameStage) {
    StageModel a = make(1.0 / 96000);
    // Both copies start from the same state, so any difference comes from the solver.
    StageModel b = a;
    b.structured_solve = false;
    std::vector<double> out;
    run_burst(a, 8000, [&](double v) { out.push_back(v); });
    std::size_t k = 0;
    double worst = 0.0;
    // Each output of the second run is compared with the first run's output at the same sample.
    run_burst(b, 8000, [&](double v) { worst = std::max(worst, std::abs(v - out[k++])); });
    EXPECT_LT(worst, 1e-9);
    EXPECT_EQ(a.failures, 0u);
}

TEST(StageModel, QuickExitKeepsTheResultAndSavesIterations) {
    StageModel a = make(1.0 / 96000);
    StageModel b = a;
    b.quick_exit = true;
    std::vector<double> out;
    run_burst(a, 8000, [&](double v) { out.push_back(v); });
    std::size_t k = 0;
    double worst = 0.0;
    run_burst(b, 8000, [&](double v) { worst = std::max(worst, std::abs(v - out[k++])); });
    // Stopping early may move the output, but by no more than 10 µV.
    EXPECT_LT(worst, 1e-5);
    EXPECT_LT(b.iterations, a.iterations);
    EXPECT_EQ(b.failures, 0u);
}

TEST(StageModel, StepAllocatesNothing) {
    StageModel s = make(1.0 / 96000);
    s.quick_exit = true;
    // The count covers every allocation made during the 4000 steps.
    const std::uint64_t before = kuv::testing::allocation_count();
    run_burst(s, 4000, [](double) {});
    EXPECT_EQ(kuv::testing::allocation_count(), before);
}

TEST(StageModel, NonFiniteInputKeepsTheSlewWindowOrdered) {
    ModelParams p;
    p.two_stage_opamps = true;
    StageModel s = make(1.0 / 96000, p);
    // A NaN sample goes into the history, and y and z_pin are set to NaN as well.
    s.step(std::nan(""), 0.0);
    s.y = std::nan("");
    s.z_pin = std::nan("");
    s.solve(1.0, 0.0, s.dt);
    // The solve must still bring y and z_pin back to finite values.
    EXPECT_TRUE(std::isfinite(s.y));
    EXPECT_TRUE(std::isfinite(s.z_pin));
}

}  // namespace
}  // namespace solver::front_back
