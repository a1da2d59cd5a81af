// Seeding of the tape delay's generators and the wow-and-flutter modulation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "solver/m10/tape_delay.hpp"
#include "solver/m10/tape_random.hpp"
#include "test_support/allocation_counter.hpp"

namespace solver {
namespace {

// Phases are kept in [0, 2π), so this is also the full turn added back when a phase advance that
// wrapped is unwrapped below.
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// kMultiplier and kOffset form the seed scramble the seeding test expects, start = seed *
// kMultiplier ^ kOffset; multiplication binds tighter than ^, so seed 0 starts at kOffset alone.
constexpr std::uint64_t kMultiplier = 0xd1b54a32d192ed03ULL;
constexpr std::uint64_t kOffset = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kZeroSeed = 0xf98bf33101a7ab07ULL;

// Written out independently of the model: the 64-bit xorshift (13, 7, 17).
std::uint64_t step(std::uint64_t x) {
  x ^= x << 13U;
  x ^= x >> 7U;
  x ^= x << 17U;
  return x;
}

TEST(TapeRandom, KnownValues) {
  EXPECT_EQ(tape_xorshift(1), step(1));
  // Traced: 1 ^ (1 << 13) = 0x2001; then 0x2001 >> 7 = 0x40 gives 0x2041; then 0x2041 << 17 =
  // 0x40820000 gives 0x40822041.
  EXPECT_EQ(step(1), 0x40822041ULL);
  // Together these fix tape_uniform as a map onto [-1, 1) in steps of 2^-52: zero gives the
  // bottom, all ones the top step and the top bit alone the midpoint.
  EXPECT_EQ(tape_uniform(0), -1.0);
  EXPECT_EQ(tape_uniform(~0ULL), 1.0 - 0x1p-52);
  EXPECT_EQ(tape_uniform(1ULL << 63U), 0.0);
}

struct SeedCase {
  std::uint64_t seed;
  std::uint64_t start;  // the generator state the seed scrambles to
};

TEST(TapeSeeding, SeedsScrambleIntoTheHissAndModulationStates) {
  static_assert(kZeroSeed * kMultiplier == kOffset, "this seed scrambles to zero");
  // kZeroSeed scrambles to zero, a state xorshift never leaves, so the expected start for it is 1.
  const SeedCase cases[] = {{0, kOffset}, {1, kMultiplier ^ kOffset}, {kZeroSeed, 1}, {12345, 12345 * kMultiplier ^ kOffset}};
  for (const SeedCase& c : cases) {
    SCOPED_TRACE(c.seed);
    std::uint64_t x[13];
    x[0] = c.start;
    // x[0] to x[12] are the scrambled start and its twelve successors; the expectations take the
    // hiss state from the ninth and the modulation state from the last.
    for (int i = 1; i < 13; ++i) x[i] = step(x[i - 1]);
    const TapeDelay t = TapeDelay::create(48000.0, TapeSettings{.seed = c.seed});
    EXPECT_EQ(t.hiss_state, x[8] ^ 0xa0761d6478bd642fULL);
    EXPECT_EQ(t.mod_state, step(step(x[12])));  // reset already took one modulation step
    // Both smoothed values start equal, and a nonzero value shows the modulation step taken during
    // reset produced output.
    EXPECT_EQ(t.mod_now, t.mod_prev);
    EXPECT_NE(t.mod_now, 0.0);
  }
}

TEST(TapeSeeding, DifferentSeedsStartTheOscillatorsElsewhere) {
  const TapeDelay a = TapeDelay::create(48000.0, TapeSettings{.seed = 1});
  const TapeDelay b = TapeDelay::create(48000.0, TapeSettings{.seed = 2});
  EXPECT_NE(a.wow_phase, b.wow_phase);
  EXPECT_NE(a.flutter_phase, b.flutter_phase);
  EXPECT_NE(a.hiss_state, b.hiss_state);
}

TEST(TapeModulation, NoiseIsSmoothedFromTheThreeNewRandomValues) {
  TapeDelay t = TapeDelay::create(48000.0, TapeSettings{.seed = 99});
  // Zeroing both noise pairs leaves each new value equal to k times its draw, which the checks
  // below compare directly.
  t.wow_noise = {0.0, 0.0};
  t.flutter_noise = {0.0, 0.0};
  const std::uint64_t s0 = t.mod_state;
  const std::uint64_t s1 = step(s0);
  const std::uint64_t s2 = step(s1);
  const double k = t.mod_coef;
  t.modulation();
  // One call advances the state by two steps but reads three values: s1 is shared, as the second
  // wow value and the first flutter value.
  EXPECT_EQ(t.mod_state, s2);
  EXPECT_DOUBLE_EQ(t.wow_noise[0], k * tape_uniform(s0));
  EXPECT_DOUBLE_EQ(t.wow_noise[1], k * tape_uniform(s1));
  EXPECT_DOUBLE_EQ(t.flutter_noise[0], k * tape_uniform(s1));
  EXPECT_DOUBLE_EQ(t.flutter_noise[1], k * tape_uniform(s2));
}

// Each step moves every oscillator by its base frequency detuned by at most its
// depth; the result is the weighted sum of the four sines; nothing allocates.
TEST(TapeModulation, StepsStayWithinTheOscillatorBands) {
  struct Osc {
    double hz;
    double depth;
  };
  constexpr Osc kWow[2] = {{0.8, 0.25}, {2.3, 0.2}};
  constexpr Osc kFlutter[2] = {{9.2, 0.05}, {23.0, 0.03}};
  for (const double fs : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(fs);
    TapeDelay t = TapeDelay::create(fs, TapeSettings{.seed = 5});
    // tau is the time between modulation steps in seconds; at 48 kHz, 16 / 48000 = 1/3000 s, so
    // the 0.8 Hz wow oscillator moves between 0.6 and 1.0 times 2π/3000 per step (0.8 × 0.75 and
    // 0.8 × 1.25).
    const double tau = t.mod_interval / fs;
    // Drive the noise to the clamps so that the full detuning range is reached.
    t.wow_noise = {0.9, -0.9};
    t.flutter_noise = {-0.9, 0.9};
    const std::uint64_t before = kuv::testing::allocation_count();
    for (int n = 0; n < 3000; ++n) {
      const auto wow = t.wow_phase;
      const auto flutter = t.flutter_phase;
      const double out = t.modulation();
      const auto check = [&](double was, double now, const Osc& o) {
        EXPECT_GE(now, 0.0);
        EXPECT_LT(now, kTwoPi);
        // An advance whose phase wrapped past 2π is unwrapped by adding one full turn.
        const double moved = now >= was ? now - was : now - was + kTwoPi;
        // The 1e-12 factors allow for rounding in the phase sums.
        EXPECT_GE(moved, (1.0 - o.depth) * o.hz * kTwoPi * tau * (1 - 1e-12));
        EXPECT_LE(moved, (1.0 + o.depth) * o.hz * kTwoPi * tau * (1 + 1e-12));
      };
      for (int i = 0; i < 2; ++i) {
        check(wow[i], t.wow_phase[i], kWow[i]);
        check(flutter[i], t.flutter_phase[i], kFlutter[i]);
      }
      // The four weights add up to 1.0, which is why the output's magnitude cannot exceed 1.
      const double expected = 0.55 * std::sin(t.wow_phase[0]) + 0.25 * std::sin(t.wow_phase[1]) +
                              0.13 * std::sin(t.flutter_phase[0]) + 0.07 * std::sin(t.flutter_phase[1]);
      ASSERT_DOUBLE_EQ(out, expected);
      ASSERT_LE(std::fabs(out), 1.0);
    }
    EXPECT_EQ(kuv::testing::allocation_count(), before);
  }
}

// Over a long run the random detuning averages out: each oscillator turns at its base frequency.
TEST(TapeModulation, LongRunFrequenciesAreTheBaseFrequencies) {
  TapeDelay t = TapeDelay::create(48000.0, TapeSettings{.seed = 3});
  constexpr int kSteps = 60000;  // 20 s of updates
  const double tau = t.mod_interval / t.fs;
  double turned[4] = {0, 0, 0, 0};
  for (int n = 0; n < kSteps; ++n) {
    const auto wow = t.wow_phase;
    const auto flutter = t.flutter_phase;
    t.modulation();
    for (int i = 0; i < 2; ++i) {
      // remainder(d - π, 2π) + π maps each raw advance into [0, 2π], so a wrapped phase counts as
      // a forward turn rather than a jump back.
      turned[i] += std::remainder(t.wow_phase[i] - wow[i] - std::numbers::pi, kTwoPi) + std::numbers::pi;
      turned[2 + i] += std::remainder(t.flutter_phase[i] - flutter[i] - std::numbers::pi, kTwoPi) + std::numbers::pi;
    }
  }
  const double hz[4] = {0.8, 2.3, 9.2, 23.0};
  // Turns divided by 2π give cycles, and dividing by the elapsed kSteps × tau seconds gives a
  // frequency, held to within 1 per cent of the base.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(turned[i] / (kTwoPi * kSteps * tau), hz[i], 0.01 * hz[i]) << i;
}

TEST(TapeModulation, ResetReplaysTheSameSequence) {
  TapeDelay t = TapeDelay::create(44100.0, TapeSettings{.seed = 42});
  double first[50];
  for (double& v : first) v = t.modulation();
  // For the 50 values to repeat exactly, reset has to bring back the generator state, the phases
  // and the smoothed noise.
  t.reset();
  for (const double v : first) EXPECT_EQ(t.modulation(), v);
}

}  // namespace
}  // namespace solver
