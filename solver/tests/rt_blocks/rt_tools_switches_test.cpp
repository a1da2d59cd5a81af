// Tuning switches and state access of a block engine: noise, Jacobian reuse, conductance split,
// fast path, bypass, per-name settings, companion currents, node voltages, differential step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine_fixtures.hpp"
#include "solver/mna/wright_omega.hpp"
#include "test_support/allocation_counter.hpp"

namespace solver {
namespace {

using namespace engine_test;

constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kSplitMix = 0xbf58476d1ce4e5b9ULL;

// The four kinds of block the switches tell apart, each in an engine of its own.
struct BlockKind {
    const char* what;
    BlockEngine engine;
    bool nonlinear_plain;  // neither all-linear, nor fast, nor reduced
};

std::vector<BlockKind> block_kinds() {
    const Circuit rc = rc_board().circuit();
    const Circuit cl = clipper_board().circuit();
    ModelParams topology = params_for();
    topology.sw_topology = true;
    const std::vector<BlockDesc> one{desc("X", {"IN", "OUT"})};
    std::vector<BlockKind> kinds;
    auto add = [&](const char* what, std::expected<BlockEngine, std::string> e, bool plain) {
        EXPECT_TRUE(e) << what << ": " << (e ? "" : e.error());
        if (e) kinds.push_back({what, std::move(*e), plain});
    };
    add("all-linear", BlockEngine::create(rc, params_for(), one, kDt), false);
    add("fast", BlockEngine::create(rc, topology, one, kDt), false);
    add("reduced", BlockEngine::new_reduced(cl, params_for(), one, kDt, 1), false);
    add("nonlinear", BlockEngine::create(cl, params_for(), one, kDt), true);
    // The fixtures are what they claim to be.
    for (const BlockKind& k : kinds) {
        const Block& b = k.engine.blocks[0];
        EXPECT_EQ(!b.all_linear && !b.fast && !b.reduced, k.nonlinear_plain) << k.what;
    }
    return kinds;
}

// Noise off a resistor: white (thermal) noise, and 1/f noise when listed.
BlockEngine noisy_rc(bool flicker) {
    ModelParams p = params_for();
    p.noise_on = true;
    if (flicker) p.flicker_noise = {{"R1", 1e-18}};
    auto e = BlockEngine::create(rc_board().circuit(), p, std::vector{desc("RC", {"IN", "OUT"})}, kDt);
    EXPECT_TRUE(e) << e.error();
    return e ? std::move(*e) : BlockEngine{};
}

// The present samples of every noise source of a block.
std::vector<double> noise_samples(const Block& b) {
    std::vector<double> out;
    for (const Element& el : b.mna.elements) {
        if (const auto* w = std::get_if<Noise>(&el)) out.push_back(w->x);
        if (const auto* f = std::get_if<Noise1f>(&el)) {
            out.push_back(f->x);
            out.insert(out.end(), f->y.begin(), f->y.end());
        }
    }
    return out;
}

TEST(RtToolsSwitches, NoiseSeedsPerBlock) {
    const Circuit c = chain_board().circuit();
    auto e = BlockEngine::create(c, params_for(), std::vector{desc("A", {"IN", "MID"}), desc("B", {"OUT"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    const std::uint64_t built[] = {e->blocks[0].noise_state, e->blocks[1].noise_state};
    ASSERT_NE(built[0], 0u);
    ASSERT_NE(built[1], 0u);

    // Seed 0 on blocks with a state: the states stay, the gain is on, every last change is reset.
    e->blocks[0].last_change = 0.25;
    e->set_noise(true, 0);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(e->blocks[k].noise_state, built[k]) << k;
        EXPECT_EQ(e->blocks[k].noise_gain, 1.0) << k;
        EXPECT_TRUE(std::isinf(e->blocks[k].last_change)) << k;
    }

    // A non-zero seed: (seed·golden) XOR ((k + 1)·M), lowest bit set.
    e->set_noise(true, 7);
    EXPECT_EQ(e->blocks[0].noise_state, ((7 * kGolden) ^ kSplitMix) | 1U);
    EXPECT_EQ(e->blocks[1].noise_state, ((7 * kGolden) ^ (2 * kSplitMix)) | 1U);

    // Seed 0 gives a block without a state its own stream and leaves the other block alone.
    e->blocks[1].noise_state = 0;
    const std::uint64_t kept = e->blocks[0].noise_state;
    e->set_noise(false, 0);
    EXPECT_EQ(e->blocks[0].noise_state, kept);
    EXPECT_EQ(e->blocks[1].noise_state, (2 * kSplitMix) | 1U);
    EXPECT_EQ(e->blocks[0].noise_gain, 0.0);
}

// Noise off silences every source at once (white and 1/f) and they stay silent while stepping;
// the generator state is not advanced by the silencing.
TEST(RtToolsSwitches, NoiseOffZeroesThePresentNoiseCurrents) {
    for (const bool flicker : {false, true}) {
        SCOPED_TRACE(flicker ? "1/f" : "white");
        BlockEngine e = noisy_rc(flicker);
        e.set_noise(true, 3);
        for (int k = 0; k < 5; ++k) ASSERT_TRUE(e.step(0.0, 0.0));
        const auto live = noise_samples(e.blocks[0]);
        ASSERT_EQ(live.size(), flicker ? 8u : 1u);
        EXPECT_NE(live[0], 0.0);
        const std::uint64_t state = e.blocks[0].noise_state;
        e.set_noise(false, 0);
        EXPECT_EQ(e.blocks[0].noise_state, state);
        for (const double v : noise_samples(e.blocks[0])) EXPECT_EQ(v, 0.0);
        for (int k = 0; k < 5; ++k) ASSERT_TRUE(e.step(0.0, 0.0));
        for (const double v : noise_samples(e.blocks[0])) EXPECT_EQ(v, 0.0);
    }
}

// The same seed gives the same noise; another seed another one.
TEST(RtToolsSwitches, NoiseIsReproducibleBySeed) {
    auto run = [](std::uint64_t seed) {
        BlockEngine e = noisy_rc(false);
        e.set_noise(true, seed);
        std::vector<double> out;
        for (int k = 0; k < 20; ++k) {
            e.step(0.0, 0.0);
            out.push_back(e.node_value("OUT"));
        }
        return out;
    };
    const auto a = run(11);
    EXPECT_EQ(a, run(11));
    EXPECT_NE(a, run(12));
    EXPECT_NE(a.back(), 0.0);
}

TEST(RtToolsSwitches, JacobianReuseOnlyInPlainNonlinearBlocks) {
    for (BlockKind& k : block_kinds()) {
        SCOPED_TRACE(k.what);
        Block& b = k.engine.blocks[0];
        b.reuse_ready = true;
        b.x_ref.clear();
        k.engine.set_jacobian_reuse(true, 2e-3, 5);
        EXPECT_EQ(b.reuse, k.nonlinear_plain);
        EXPECT_FALSE(b.reuse_ready);
        EXPECT_EQ(b.reuse_tol, 2e-3);
        EXPECT_EQ(b.reuse_max, 5u);
        EXPECT_EQ(b.x_ref, std::vector<double>(b.x.size(), 0.0));
        if (b.reuse) {
            EXPECT_EQ(b.jm_saved, b.ws.jm);
        }
        k.engine.set_jacobian_reuse(false, 1e-3, 8);
        EXPECT_FALSE(b.reuse);
    }
}

// With reuse the clipper still follows the plain solution (to the accuracy of a chord
// iteration) and actually reuses factorisations.
TEST(RtToolsSwitches, JacobianReuseKeepsTheSolution) {
    const Circuit c = clipper_board().circuit();
    const std::vector<BlockDesc> one{desc("CL", {"IN", "OUT"})};
    auto plain = BlockEngine::create(c, params_for(), one, kDt);
    ASSERT_TRUE(plain) << plain.error();
    BlockEngine reusing = plain->clone();
    reusing.set_jacobian_reuse(true, 1e-3, 8);
    for (int k = 0; k < 300; ++k) {
        const double u = 2.0 * std::sin(2.0 * M_PI * 500.0 * k * kDt);
        ASSERT_TRUE(plain->step(u, 0.0));
        ASSERT_TRUE(reusing.step(u, 0.0));
        ASSERT_NEAR(reusing.node_value("OUT"), plain->node_value("OUT"), 2e-5) << k;
    }
    EXPECT_GT(reusing.reuse_counts()[0], 0u);
    EXPECT_EQ(plain->reuse_counts()[0], 0u);
}

TEST(RtToolsSwitches, ConductanceSplitOnlyInPlainNonlinearBlocks) {
    for (BlockKind& k : block_kinds()) {
        SCOPED_TRACE(k.what);
        Block& b = k.engine.blocks[0];
        k.engine.set_conductance_split(true);
        EXPECT_EQ(b.split, k.nonlinear_plain);
        EXPECT_EQ(b.split_ready, k.nonlinear_plain);
        const auto status = k.engine.split_status();
        ASSERT_EQ(status.size(), 1u);
        EXPECT_EQ(status[0].name, "X");
        EXPECT_EQ(status[0].active, k.nonlinear_plain);
        if (k.nonlinear_plain) {
            // R1, the input resistor and the capacitor's companion conductance: IN–IN, IN–OUT,
            // OUT–IN, OUT–OUT.
            EXPECT_EQ(status[0].nonzeros, 4u);
            EXPECT_FALSE(b.ws.nz_positions.empty());
        }
        k.engine.set_conductance_split(false);
        EXPECT_FALSE(b.split);
        EXPECT_FALSE(b.split_ready);
        EXPECT_FALSE(k.engine.split_status()[0].active);
    }
}

// The split is a faster route to the same equations: the solution moves only by rounding (the
// resistors' currents are summed in another order).
TEST(RtToolsSwitches, ConductanceSplitKeepsTheSolution) {
    const Circuit c = clipper_board().circuit();
    auto plain = BlockEngine::create(c, params_for(), std::vector{desc("CL", {"IN", "OUT"})}, kDt);
    ASSERT_TRUE(plain) << plain.error();
    BlockEngine split = plain->clone();
    split.set_conductance_split(true);
    for (int k = 0; k < 200; ++k) {
        const double u = 2.0 * std::sin(2.0 * M_PI * 700.0 * k * kDt);
        ASSERT_TRUE(plain->step(u, 0.0));
        ASSERT_TRUE(split.step(u, 0.0));
        ASSERT_EQ(split.x.size(), plain->x.size());
        for (std::size_t i = 0; i < split.x.size(); ++i) ASSERT_NEAR(split.x[i], plain->x[i], 1e-12) << k;
    }
}

// The fast law goes to every block's system and a reduced form's own system; the block's own
// fast-path flag is left as the build set it.
TEST(RtToolsSwitches, FastPathAndBypassReachEverySystem) {
    for (BlockKind& k : block_kinds()) {
        SCOPED_TRACE(k.what);
        Block& b = k.engine.blocks[0];
        const bool block_fast = b.fast;
        for (const bool on : {true, false}) {
            k.engine.set_fast_path(on);
            EXPECT_EQ(b.mna.fast, on);
            if (b.reduced) {
                EXPECT_EQ(b.reduced->system.fast, on);
            }
            EXPECT_EQ(b.fast, block_fast);
        }
        k.engine.set_bypass_tolerance(1e-4);
        EXPECT_EQ(b.mna.bypass_tol, 1e-4);
        EXPECT_EQ(b.mna.bypass_cache.size(), b.mna.elements.size());
        k.engine.set_bypass_tolerance(0.0);
        EXPECT_TRUE(b.mna.bypass_cache.empty());
    }
    // The table the fast law reads is ready once the switch is on.
    EXPECT_GT(OMEGA_TABLE[0][0], 0.0);
}

// Per-name settings match the name byte for byte, every block of that name.
TEST(RtToolsSwitches, SettingsByBlockName) {
    const Circuit c = chain_board().circuit();
    auto e = BlockEngine::create(c, params_for({{"VP", 10.0}}),
                                 std::vector{desc("A", {"IN", "MID"}), desc("B", {"OUT"}), desc("A", {"DIV"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    for (const char* miss : {"a", "A ", "", "B2"}) {
        e->set_extrapolate(miss, false);
        e->set_predict_tol(miss, 0.5);
        e->set_no_retry(miss, true);
    }
    for (const Block& b : e->blocks) {
        EXPECT_TRUE(b.extrapolate);
        EXPECT_EQ(b.predict_tol, 0.002);
        EXPECT_FALSE(b.no_retry);
    }
    e->set_extrapolate("A", false);
    e->set_predict_tol("A", 0.01);
    e->set_no_retry("B", true);
    const bool extrapolate[] = {false, true, false};
    const double tol[] = {0.01, 0.002, 0.01};
    const bool no_retry[] = {false, true, false};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(e->blocks[k].extrapolate, extrapolate[k]) << k;
        EXPECT_EQ(e->blocks[k].predict_tol, tol[k]) << k;
        EXPECT_EQ(e->blocks[k].no_retry, no_retry[k]) << k;
    }
}

// Companion currents in block order, then companion order; written back in the same order.
TEST(RtToolsSwitches, CompanionCurrentsInBlockOrder) {
    const Circuit c = chain_board().circuit();
    auto e = BlockEngine::create(c, params_for(), std::vector{out_reading_mid(), desc("A", {"IN", "MID"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    for (int k = 0; k < 10; ++k) ASSERT_TRUE(e->step(1.0, 0.0));
    ASSERT_EQ(e->capacitor_count(), 2u);
    std::vector<double> out(3, -1.0);
    e->companion_currents(out);
    EXPECT_EQ(out[0], e->blocks[0].companions[0].i);  // C2 on OUT, the first block's
    EXPECT_EQ(out[1], e->blocks[1].companions[0].i);  // C1 on MID
    EXPECT_EQ(out[2], -1.0) << "nothing beyond the companions is written";
    EXPECT_NE(out[0], 0.0);

    const BlockEngine twin = e->clone();
    e->set_companion_currents(std::vector{0.5e-3, -0.25e-3});
    EXPECT_EQ(e->blocks[0].companions[0].i, 0.5e-3);
    EXPECT_EQ(e->blocks[1].companions[0].i, -0.25e-3);
    // Restoring the saved currents makes the engine step exactly like its twin again.
    e->set_companion_currents(out);
    BlockEngine copy = twin.clone();
    ASSERT_TRUE(e->step(0.3, 0.0));
    ASSERT_TRUE(copy.step(0.3, 0.0));
    EXPECT_EQ(e->x, copy.x);
}

TEST(RtToolsSwitchesDeathTest, CompanionArraysShorterThanTheCompanionsAreABug) {
    auto e = BlockEngine::create(rc_board().circuit(), params_for(), std::vector{desc("RC", {"IN", "OUT"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    std::vector<double> none;
    EXPECT_DEATH(e->companion_currents(none), "companion count");
    EXPECT_DEATH(e->set_companion_currents(none), "companion count");
}

// One entry per node name, sorted byte for byte: capitals before small letters, a prefix first.
TEST(RtToolsSwitches, NodeVoltagesSortedByName) {
    testing::FixtureBoard board;
    board.comp("R1", "1k", board::kPartResistor, {{"1", "IN"}, {"2", "OUT"}})
        .comp("R2", "1k", board::kPartResistor, {{"1", "OUT"}, {"2", "OUT2"}})
        .comp("R3", "1k", board::kPartResistor, {{"1", "OUT2"}, {"2", "out"}})
        .comp("R4", "1k", board::kPartResistor, {{"1", "out"}, {"2", "GND"}})
        .net("AUX");
    const Circuit c = board.circuit();
    auto e = BlockEngine::create(c, params_for(), std::vector{desc("D", {"IN", "OUT", "OUT2", "out"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(e->step(1.0, 0.0));
    const auto voltages = e->node_voltages();
    std::vector<std::string> names;
    for (const auto& [name, v] : voltages) {
        names.push_back(name);
        EXPECT_EQ(v, e->x[c.nodes.at(name)]) << name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"AUX", "GND", "IN", "OUT", "OUT2", "out"}));
    // The divider: 3 kΩ of 4.1 kΩ below OUT.
    EXPECT_NEAR(voltages[3].second, 3000.0 / 4100.0, 1e-6);
    EXPECT_TRUE(BlockEngine{}.node_voltages().empty());
}

// The differential step drives inputs 0 and 1 with ±v/2 and the first extra input with w.
TEST(RtToolsSwitches, DifferentialStepWithAnExtraInput) {
    testing::FixtureBoard board;
    board.comp("R1", "1k", board::kPartResistor, {{"1", "IN"}, {"2", "OUT"}})
        .comp("R2", "2k", board::kPartResistor, {{"1", "AUX"}, {"2", "OUT"}})
        .comp("R3", "3k", board::kPartResistor, {{"1", "EXT"}, {"2", "OUT"}})
        .comp("C1", "10n", board::kPartCapacitor, {{"1", "OUT"}, {"2", "GND"}});
    const Circuit c = board.circuit();
    ModelParams p = params_for();
    p.extra_inputs = {"EXT"};
    auto e = BlockEngine::create(c, p, std::vector{desc("S", {"IN", "AUX", "EXT", "OUT"})}, kDt);
    ASSERT_TRUE(e) << e.error();
    BlockEngine twin = e->clone();
    BlockEngine without_w = e->clone();
    for (int k = 0; k < 50; ++k) {
        const double v = std::sin(0.1 * k), w = 0.5 * std::cos(0.07 * k);
        const std::array<double, 1> extra{w};
        ASSERT_TRUE(e->step_differential_with(v, w));
        ASSERT_TRUE(twin.step_with(0.5 * v, -0.5 * v, extra));
        ASSERT_TRUE(without_w.step_differential(v));
        ASSERT_EQ(e->x, twin.x) << k;
    }
    EXPECT_NE(e->x, without_w.x);
    const auto before = kuv::testing::allocation_count();
    for (int k = 0; k < 20; ++k) e->step_differential_with(0.1 * k, -0.05 * k);
    EXPECT_EQ(kuv::testing::allocation_count(), before) << "a per-sample call allocates nothing";
}

}  // namespace
}  // namespace solver
