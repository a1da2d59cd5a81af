// The hybrid engine against the same board in one block engine, and against its own decimation.
#include <gtest/gtest.h>

#include <cstdio>

#include "sine_runs.hpp"

namespace solver::rt_fast {
namespace {

using namespace test;

TEST(RtFastReference, MatchesTheSevenBlockEngine) {
    std::printf("%-6s %5s %6s | %9s %9s | %9s %9s | %7s %7s\n", "level", "amp", "f", "fast h1", "fast h3", "7blk h1",
                "7blk h3", "dB h1", "dB h3");
    for (const SineCase& c : kSineCases) {
        const Harmonics fast = run_fast(c, kRunFs, 1);
        const Harmonics ref = run_seven_blocks(c, kRunFs);
        const double d1 = db(fast.h1 / ref.h1), d3 = db(fast.h3 / ref.h3);
        std::printf("%-6s %5.1f %6.0f | %9.5f %9.5f | %9.5f %9.5f | %7.3f %7.3f\n", c.level, c.amplitude, c.frequency,
                    fast.h1, fast.h3, ref.h1, ref.h3, d1, d3);
        EXPECT_LT(std::fabs(d1), 0.2) << c.level << " " << c.frequency;
        EXPECT_LT(std::fabs(d3), 1.0) << c.level << " " << c.frequency;
    }
}

TEST(RtFastReference, DecimationTwoAndFourAgainstOne) {
    std::printf("%-6s %5s %6s | %9s | %9s %7s | %9s %7s\n", "level", "amp", "f", "D1 h1", "D2 h1", "dB", "D4 h1", "dB");
    for (const SineCase& c : kSineCases) {
        const Harmonics d1 = run_fast(c, kRunFs, 1);
        const Harmonics d2 = run_fast(c, kRunFs, 2);
        const Harmonics d4 = run_fast(c, kRunFs, 4);
        const double e2 = db(d2.h1 / d1.h1), e4 = db(d4.h1 / d1.h1);
        std::printf("%-6s %5.1f %6.0f | %9.5f | %9.5f %7.3f | %9.5f %7.3f\n", c.level, c.amplitude, c.frequency, d1.h1,
                    d2.h1, e2, d4.h1, e4);
        if (c.frequency <= 1000.0) {
            EXPECT_LT(std::fabs(e2), 0.5) << c.level << " " << c.frequency;
            EXPECT_LT(std::fabs(e4), 0.5) << c.level << " " << c.frequency;
        } else {
            // At 5 kHz the stage updates at 48 or 24 kHz and the engine sees its output
            // extrapolated linearly up to one stage period ahead, a boost of up to
            // |2 − e^(−jωT)| (6 dB at ωT = 1.31): about +1 dB at D = 2 and +3 dB at D = 4.
            EXPECT_LT(std::fabs(e2), 1.5) << c.level << " " << c.frequency;
            EXPECT_LT(std::fabs(e4), 4.0) << c.level << " " << c.frequency;
        }
    }
}

}  // namespace
}  // namespace solver::rt_fast
