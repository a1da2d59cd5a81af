// The engine facade over a whole-circuit engine.
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "rt_fixtures.hpp"
#include "solver/rt_blocks/engine_facade.hpp"

namespace solver {
namespace {

using namespace rt_test;

TEST(RtFacade, ForwardsToTheWholeCircuitEngine) {
    testing::FixtureBoard b = engine_test::rc_board();
    b.net("FREE");
    const Circuit c = b.circuit();
    auto m = RtModel::build_trapezoidal(c, params_for(), kDt);
    ASSERT_TRUE(m) << m.error();
    EngineFacade f = EngineFacade::from_rt(std::move(*m));
    RtModel& rt = std::get<RtModel>(f.engine);
    for (int k = 0; k < 10; ++k) ASSERT_TRUE(rt.step_pair(1.0, 0.0));

    // Circuit node numbers, also for a node that is no variable.
    EXPECT_EQ(f.node_index("OUT"), c.nodes.at("OUT"));
    EXPECT_EQ(f.node_index("FREE"), c.nodes.at("FREE"));
    EXPECT_EQ(f.node_index("NOPE"), std::nullopt);
    EXPECT_EQ(f.node_value("OUT"), rt.node_voltage("OUT"));
    EXPECT_GT(f.node_value("OUT"), 0.0);
    EXPECT_EQ(f.node_value("NOPE"), 0.0);

    rt.newton_limit = 0;
    ASSERT_TRUE(rt.step_pair(1.0, 0.0));
    rt.newton_limit = 20;
    EXPECT_EQ(f.failures(), 1u);

    f.set_noise(true, 6);
    EXPECT_EQ(rt.noise_level, 1.0);
    EXPECT_EQ(rt.noise_state, 7u);
    f.set_noise(false, 9);
    EXPECT_EQ(rt.noise_level, 0.0);
    EXPECT_EQ(rt.noise_state, 9u);
    f.set_njfet_gate_drain(true);
    EXPECT_FALSE(rt.sys.njfet_gate_drain);

    ModelParams p = params_for();
    p.value_overrides["R1"] = 2000.0;
    EXPECT_TRUE(f.rebuild(c, p));
    p.input2_net = "NOPE";
    const auto r = f.rebuild(c, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "model: vstup 2");
}

// Largest present sample of any noise source of the system.
double largest_noise_sample(const RtModel& m) {
    double largest = 0.0;
    for (const Element& e : m.sys.elements) {
        if (const auto* n = std::get_if<Noise>(&e)) largest = std::max(largest, std::abs(n->x));
    }
    return largest;
}

// Noise switched off takes the noise currents out of the circuit at once. An RC low-pass of
// 100 kΩ and 10 pF with no input: once the last sample with noise has passed, the output decays
// by the theta recursion with no drive, down to nothing; noise left injected would hold it at a
// few microvolts. Switched on for a stretch, and switched on and off at every sample.
TEST(RtFacade, NoiseOffTakesTheNoiseCurrentsOut) {
    struct Case {
        const char* what;
        int noisy;   // samples of the first stretch
        int every;   // within it, noise on at every `every`-th sample and off at the others
    };
    const Case cases[] = {{"on for 50 samples", 50, 1}, {"on and off at every sample", 200, 2}};
    const Circuit c = engine_test::rc_board("100k", "10p").circuit();
    ModelParams p = params_for();
    p.noise_on = true;
    constexpr double r = 100e3 + kInputOhms, cap = 10e-12;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto m = RtModel::build_trapezoidal(c, p, kDt);
        ASSERT_TRUE(m) << m.error();
        EngineFacade f = EngineFacade::from_rt(std::move(*m));
        RtModel& rt = std::get<RtModel>(f.engine);
        // Samples of a few microvolts are solved to rounding, not to the usual tolerance of
        // 0.1 µV that the linear predictor would otherwise meet on its own.
        rt.ws.tol = 1e-14;
        double moved = 0.0, left_in = 0.0;
        for (int s = 0; s < k.noisy; ++s) {
            const bool on = s % k.every == 0;
            // A fresh, well-mixed seed at each switch (small seeds all start with nearly −√3).
            f.set_noise(on, (static_cast<std::uint64_t>(s) + 1) * 0x9e3779b97f4a7c15ULL);
            if (!on) left_in = std::max(left_in, largest_noise_sample(rt));
            ASSERT_TRUE(rt.step_pair(0.0, 0.0));
            moved = std::max(moved, std::abs(f.node_value("OUT")));
        }
        ASSERT_GT(moved, 1e-7);  // the noise did reach the output
        EXPECT_EQ(left_in, 0.0);
        f.set_noise(false, 5);
        EXPECT_EQ(largest_noise_sample(rt), 0.0);
        ASSERT_TRUE(rt.step_pair(0.0, 0.0));  // the capacitor current still holds the last noise
        double worst = 0.0;
        for (int s = 0; s < 2100; ++s) {
            const double y = f.node_value("OUT");
            ASSERT_TRUE(rt.step_pair(0.0, 0.0));
            worst = std::max(worst, std::abs(f.node_value("OUT") - engine_test::rc_step(y, 0.0, 0.0, r, cap, kDt, 0.5)));
        }
        EXPECT_LT(worst, 1e-13);
        EXPECT_LT(std::abs(f.node_value("OUT")), 1e-13);
        EXPECT_EQ(rt.retries, 0u);
    }
}

}  // namespace
}  // namespace solver
