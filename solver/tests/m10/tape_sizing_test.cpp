// Tape delay sizing, reset, setters and seeding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "solver/m10/tape_delay.hpp"
#include "test_support/allocation_counter.hpp"

namespace solver {
namespace {

// One expected sizing per rate: half is the kernel half width g, ring the speed ring P, slots the
// tape length T and interval the modulation step E.
struct SizeCase {
  double fs;
  std::size_t half;
  std::size_t ring;
  std::size_t slots;
  std::uint32_t interval;
};

// Expected sizes worked out by hand: g = ceil(fs / 1000); P = pow2 >= g + 4;
// T = pow2 >= floor(0.33552 fs / 0.485) + 2g + 64; E = round(fs / 3000).
TEST(TapeSizing, BuffersAndIntervalsFollowTheSampleRate) {
  // Traced at 1000 Hz: g = ceil(1) = 1; P = 8, the first power of two at least 5; floor(335.52 /
  // 0.485) = 691, plus 2 + 64 is 757, so T = 1024; E = round(0.33) = 0, raised to 1.
  const SizeCase cases[] = {
      {48000.0, 48, 64, 65536, 16},       // 33205 + 96 + 64
      {44100.0, 45, 64, 32768, 15},       // 30508 + 90 + 64; E = round(14.7)
      {96000.0, 96, 128, 131072, 32},     // 66411 + 192 + 64
      {192000.0, 192, 256, 262144, 64},   //
      {22050.0, 23, 32, 16384, 7},        // g = ceil(22.05); E = round(7.35)
      {1500.0, 2, 8, 2048, 1},            // E = round(0.5) = 1 (half away from zero)
      {1000.0, 1, 8, 1024, 1},            // E raised to 1
      {4500.0, 5, 16, 4096, 2},           // E = round(1.5) = 2
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.fs);
    const TapeDelay t = TapeDelay::create(c.fs, TapeSettings{});
    EXPECT_EQ(t.half, c.half);
    // The kernel spans -g to g around its centre; the history holds twice that length, and both
    // rings are powers of two with masks one less than their sizes.
    EXPECT_EQ(t.kernel.size(), 2 * c.half + 1);
    EXPECT_EQ(t.kernel_history.size(), 2 * (2 * c.half + 1));
    EXPECT_EQ(t.speed_ring.size(), c.ring);
    EXPECT_EQ(t.ring_mask, c.ring - 1);
    EXPECT_EQ(t.tape.size(), c.slots);
    EXPECT_EQ(t.tape_pos.size(), c.slots);
    EXPECT_EQ(t.tape_mask, c.slots - 1);
    EXPECT_EQ(t.mod_interval, c.interval);
    // At 48 kHz this is 1 - exp(-16 / 24000) ≈ 6.664e-4: a 0.5 s time constant applied once every
    // E samples.
    EXPECT_DOUBLE_EQ(t.mod_coef, 1.0 - std::exp(-static_cast<double>(c.interval) / (0.5 * c.fs)));
  }
}

TEST(TapeSizing, At48kHzTheKernelHas97TapsAndModulationEvery16Samples) {
  const TapeDelay t = TapeDelay::create(48000.0, TapeSettings{});
  EXPECT_EQ(t.half, 48U);
  EXPECT_EQ(t.kernel.size(), 97U);
  EXPECT_EQ(t.mod_interval, 16U);
  // head_delay is in samples, a delay in seconds times the rate: 0.0779 s gives 3740.69 and 0.3355
  // s gives 16104.83.
  EXPECT_DOUBLE_EQ(t.head_delay[0], 0.07793103448275863 * 48000.0);
  EXPECT_DOUBLE_EQ(t.head_delay[3], 0.3355172413793104 * 48000.0);
}

// Every head, even at the slowest speed, reads a slot inside the tape and far
// enough behind the newest one to leave room for the head response.
TEST(TapeSizing, HeadsFitOnTheTapeAtEverySpeed) {
  for (const double fs : {8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0}) {
    for (const double speed : {0.5, 1.0, 2.0}) {
      SCOPED_TRACE(fs);
      SCOPED_TRACE(speed);
      const TapeDelay t = TapeDelay::create(fs, TapeSettings{.speed = speed});
      for (std::size_t h = 0; h < 4; ++h) {
        // behind counts slots between a head and slot T - 2; it must equal the delay plus g plus
        // half a sample, divided by speed and rounded up, so slower tape needs more slots.
        const std::size_t behind = t.tape.size() - 2 - t.head_index[h];
        ASSERT_LT(t.head_index[h], t.tape.size());
        EXPECT_EQ(behind, static_cast<std::size_t>(std::ceil((t.head_delay[h] + static_cast<double>(t.half) + 0.5) / speed)));
        // At least 2g slots before each head keep its whole kernel window on the tape.
        EXPECT_GE(t.head_index[h], 2 * t.half);
      }
    }
  }
}

TEST(TapeSizing, HeadIndicesAt48kHzNormalAndHalfSpeed) {
  // ceil(0.07793103448275863 * 48000 + 48.5) = ceil(3789.19...) = 3790, and so on.
  const TapeDelay normal = TapeDelay::create(48000.0, TapeSettings{.speed = 1.0});
  // 3790 is ceil(3740.69 + 48.5); with T = 65536 this head sits at slot 61744.
  EXPECT_EQ(normal.head_index[0], 65536U - 2 - 3790);
  EXPECT_EQ(normal.head_index[1], 65536U - 2 - 7679);   // ceil(7630.34 + 48.5)
  EXPECT_EQ(normal.head_index[2], 65536U - 2 - 11900);  // ceil(11851.03 + 48.5)
  EXPECT_EQ(normal.head_index[3], 65536U - 2 - 16154);  // ceil(16104.83 + 48.5)
  const TapeDelay slow = TapeDelay::create(48000.0, TapeSettings{.speed = 0.5});
  EXPECT_EQ(slow.head_index[3], 65536U - 2 - 32307);  // ceil(2 * 16153.33)
}

TEST(TapeReset, PositionsTrailTheHeadInProportionToSpeed) {
  const TapeDelay t = TapeDelay::create(48000.0, TapeSettings{.speed = 0.8});
  const double g = 48.0;
  const std::size_t slots = t.tape.size();
  // Slot j sits at -(T - j + g + 0.5) × speed, so the newest slot is (1.5 + g) × speed behind and
  // each older slot one speed step further.
  EXPECT_DOUBLE_EQ(t.tape_pos[slots - 1], -(1.0 + g + 0.5) * 0.8);
  EXPECT_DOUBLE_EQ(t.tape_pos[0], -(static_cast<double>(slots) + g + 0.5) * 0.8);
  for (std::size_t j = 1; j < slots; j += 997) EXPECT_NEAR(t.tape_pos[j] - t.tape_pos[j - 1], 0.8, 1e-9);
  // The speed ring's ends run from -64 to -1 times the speed over its 64 entries at 48 kHz.
  EXPECT_DOUBLE_EQ(t.speed_ring.back(), -0.8);
  EXPECT_DOUBLE_EQ(t.speed_ring.front(), -64.0 * 0.8);
}

struct ClampCase {
  double speed_in;
  double amount_in;
  double hiss_in;
  double kernel_speed;
  double amount;
  double hiss_amp;
};

TEST(TapeReset, ClampsAmountAndTheHeadSpeedButKeepsTheSpeedField) {
  // Speed is clamped to 0.5 ... 2 only for the kernel, amount to 0 ... 2, hiss only below at zero;
  // the hiss amplitude is 8.86e-6 × hiss at 96 kHz and sqrt(0.5) of that at 48 kHz.
  const ClampCase cases[] = {
      {1.0, 0.5, 1.0, 1.0, 0.5, 8.86e-6 * std::sqrt(0.5)},
      {3.0, 5.0, 2.0, 2.0, 2.0, 2.0 * 8.86e-6 * std::sqrt(0.5)},
      {0.1, -1.0, -3.0, 0.5, 0.0, 0.0},
      {0.5, 2.0, 0.0, 0.5, 2.0, 0.0},
  };
  for (const ClampCase& c : cases) {
    SCOPED_TRACE(c.speed_in);
    const TapeDelay t = TapeDelay::create(48000.0, TapeSettings{.speed = c.speed_in, .amount = c.amount_in, .hiss = c.hiss_in});
    EXPECT_EQ(t.speed, c.speed_in);
    EXPECT_EQ(t.kernel_speed, c.kernel_speed);
    EXPECT_EQ(t.amount, c.amount);
    EXPECT_DOUBLE_EQ(t.hiss_amp, c.hiss_amp);
    EXPECT_EQ(t.kernel, TapeDelay::create(48000.0, TapeSettings{.speed = c.kernel_speed}).kernel);
  }
  EXPECT_DOUBLE_EQ(TapeDelay::create(96000.0, TapeSettings{.hiss = 1.0}).hiss_amp, 8.86e-6);
}

TEST(TapeReset, ClearsTheTapeAndRestartsTheGeneratorsWithoutAllocating) {
  TapeDelay t = TapeDelay::create(48000.0, TapeSettings{.seed = 7});
  const TapeDelay fresh = t;
  t.tape[123] = 0.5F;
  t.kernel_history[3] = 1.0;
  for (int i = 0; i < 100; ++i) t.modulation();
  // set_speed rebuilt the kernel for 1.7; the kernel matching fresh.kernel after reset shows reset
  // rebuilds it from the restored speed field.
  t.set_speed(1.7);
  t.speed = fresh.speed;  // a caller restoring the setting before the reset
  const std::uint64_t before = kuv::testing::allocation_count();
  t.reset();
  EXPECT_EQ(kuv::testing::allocation_count(), before);
  EXPECT_EQ(t.tape, fresh.tape);
  EXPECT_EQ(t.kernel_history, fresh.kernel_history);
  EXPECT_EQ(t.kernel, fresh.kernel);
  EXPECT_EQ(t.head_index, fresh.head_index);
  EXPECT_EQ(t.mod_state, fresh.mod_state);
  EXPECT_EQ(t.hiss_state, fresh.hiss_state);
  EXPECT_EQ(t.wow_phase, fresh.wow_phase);
  EXPECT_EQ(t.mod_now, fresh.mod_now);
}

TEST(TapeSetters, AmountIsClampedToZeroToTwo) {
  TapeDelay t = TapeDelay::create(48000.0, TapeSettings{});
  // Requests outside 0 ... 2 go to the nearer bound, and 2 itself is kept.
  const std::pair<double, double> cases[] = {{0.3, 0.3}, {-0.1, 0.0}, {2.5, 2.0}, {2.0, 2.0}};
  for (const auto& [in, out] : cases) {
    t.set_amount(in);
    EXPECT_EQ(t.amount, out);
  }
}

struct SpeedCase {
  double request;
  bool recomputed;
  double kernel_speed;
};

TEST(TapeSetters, SpeedRecomputesTheHeadOnlyForARealChange) {
  // The no-change band lies between the 9e-10 that is ignored and the 2e-9 that recomputes;
  // requests are clamped before the comparison, so 7.0 recomputes at 2.0.
  const SpeedCase cases[] = {
      {1.0 + 5e-10, false, 1.0},  // within the tolerance: untouched
      {1.0 - 9e-10, false, 1.0},
      {1.0 + 2e-9, true, 1.0 + 2e-9},
      {1.5, true, 1.5},
      {7.0, true, 2.0},  // clamped first
      {0.2, true, 0.5},
  };
  for (const SpeedCase& c : cases) {
    SCOPED_TRACE(c.request);
    TapeDelay t = TapeDelay::create(48000.0, TapeSettings{.speed = 1.0});
    const TapeDelay before = t;
    const std::uint64_t allocations = kuv::testing::allocation_count();
    t.set_speed(c.request);
    EXPECT_EQ(kuv::testing::allocation_count(), allocations);
    EXPECT_EQ(t.kernel_speed, c.kernel_speed);
    // Unlike create, set_speed stores the clamped value in speed as well, and a change inside the
    // tolerance leaves speed at 1.0.
    EXPECT_EQ(t.speed, c.kernel_speed);
    // A speed change touches only the kernel, never the heads or the recorded tape positions.
    EXPECT_EQ(t.head_index, before.head_index);  // the heads stay where they are
    EXPECT_EQ(t.tape_pos, before.tape_pos);
    if (c.recomputed) {
      EXPECT_NE(t.kernel, before.kernel);
      EXPECT_EQ(t.kernel, TapeDelay::create(48000.0, TapeSettings{.speed = c.kernel_speed}).kernel);
    } else {
      EXPECT_EQ(t.kernel, before.kernel);
      EXPECT_EQ(t.gain, before.gain);
    }
  }
}

}  // namespace
}  // namespace solver
