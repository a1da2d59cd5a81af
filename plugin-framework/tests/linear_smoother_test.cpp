/*
 * Checks LinearSmoother: the step count comes from the sample rate and the ramp time. A ramp
 * covers the whole distance in equal steps, lands exactly on the target, can be read ahead without
 * moving, and jumps when there is nothing to ramp from or no time to ramp in.
 */
#include "pfw/linear_smoother.hpp"

#include <gtest/gtest.h>

namespace pfw {
namespace {

TEST(LinearSmoother, StepsAreRateTimesTimeRoundedHalfAway) {
  struct Case { double rate, ms; std::uint32_t steps; };
  // Steps are rate times milliseconds over 1000, so 48000 at 30 ms gives 1440 and 22050 gives
  // 661.5, which rounds up to 662. A zero or negative rate or time gives 0 steps.
  for (const auto& c : {Case{48000, 30, 1440}, Case{44100, 30, 1323}, Case{96000, 30, 2880},
                        Case{22050, 30, 662} /* 661.5 rounds away */, Case{48000, 0, 0},
                        Case{0, 30, 0}, Case{-48000, 30, 0}}) {
    EXPECT_EQ(LinearSmoother::steps_for(c.rate, c.ms), c.steps) << c.rate << " " << c.ms;
  }
}

TEST(LinearSmoother, WalksInEqualStepsAndArrivesAfterN) {
  LinearSmoother s;
  // 1440 steps from 0 to 1.44 makes each step 0.001.
  s.prepare(48000.0, 30.0);
  s.snap(0.0);
  s.set_target(1.44);
  // Every value before the last step stays strictly below the target.
  for (std::uint32_t i = 1; i < 1440; ++i) {
    const double v = s.next();
    ASSERT_NEAR(v, 0.001 * i, 1e-12) << i;
    ASSERT_LT(v, 1.44);
  }
  // The last step returns the target exactly, with no summed rounding error. After it the smoother
  // is idle and holds the value.
  EXPECT_EQ(s.next(), 1.44);
  EXPECT_FALSE(s.is_smoothing());
  EXPECT_EQ(s.next(), 1.44);
}

TEST(LinearSmoother, ValueAtReadsAheadWithoutMoving) {
  LinearSmoother s;
  // 1000 Hz at 10 ms gives 10 steps, so each step is 1.0 on the way from 0 to 10.
  s.prepare(1000.0, 10.0);  // 10 steps
  s.snap(0.0);
  s.set_target(10.0);
  // value_at(i) is the value after i + 1 steps: index 0 gives 1.0 and index 9 gives 10. Indices
  // past the end stay at the target.
  EXPECT_EQ(s.value_at(0), 1.0);
  EXPECT_DOUBLE_EQ(s.value_at(4), 5.0);
  EXPECT_EQ(s.value_at(9), 10.0);
  EXPECT_EQ(s.current(), 0.0);
  EXPECT_EQ(s.value_at(1000), 10.0);
  s.advance(3);
  EXPECT_DOUBLE_EQ(s.current(), 3.0);
  // A new target mid-walk starts from where the walk is.
  s.set_target(-7.0);
  // The new target takes a fresh 10-step ramp from 3 to -7, which is -1 per step, so five steps
  // reach -2 and five more reach -7.
  s.advance(5);
  EXPECT_DOUBLE_EQ(s.current(), 3.0 - 5.0);
  s.advance(5);
  EXPECT_EQ(s.current(), -7.0);
}

TEST(LinearSmoother, FirstTargetAndZeroLengthJump) {
  LinearSmoother s;
  s.prepare(48000.0, 30.0);
  s.set_target(5.0);  // first use: jump
  EXPECT_EQ(s.current(), 5.0);
  LinearSmoother none;
  // A 0 ms time gives 0 steps, so set_target jumps straight to the value.
  none.prepare(48000.0, 0.0);
  none.snap(0.0);
  none.set_target(2.0);
  EXPECT_EQ(none.current(), 2.0);
}

}  // namespace
}  // namespace pfw
