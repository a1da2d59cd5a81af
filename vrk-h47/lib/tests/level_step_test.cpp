// The level pot's dead band: a change of at least 1e-4 from the last applied level moves the
// pot, a smaller one does not.
#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "vrk_h47/stereo_model.hpp"

namespace vrk_h47 {
namespace {

TEST(LevelStep, AChangeOfExactlyTheStepMovesThePot) {
    StereoModel m = testing::default_model(48000.0, 1);
    ChannelModel& ch = m.channels[0];
    struct Step {
        double to;
        double applied;  // last_level afterwards
    };
    // Differences computed in double: 1e-4 − 0.0 and 0.0 − 1e-4 are 1e-4 exactly.
    const Step steps[] = {
        {0.0, 0.0},          // far from the build's level
        {1e-4, 1e-4},        // exactly the step, upwards
        {0.0, 0.0},          // exactly the step, downwards
        {0.00009, 0.0},      // below the step
        {0.00019, 0.00019},  // measured from the applied level, not from the last one asked
    };
    for (const Step& s : steps) {
        ch.set_level_pot(s.to);
        EXPECT_EQ(ch.last_level, s.applied) << s.to;
    }
}

}  // namespace
}  // namespace vrk_h47
