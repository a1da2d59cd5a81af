// The engine facade over a block engine: node access, rebuild, failures, noise and the JFET law switch.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine_fixtures.hpp"
#include "solver/rt_blocks/engine_facade.hpp"

namespace solver {
namespace {

using namespace engine_test;

// Returning a function-local static gives every caller one shared vector; the facade test below
// compares the facade's stored descriptors against this vector's data pointer, so a copy would
// fail it.
const std::vector<BlockDesc>& chain_descs() {
    static const std::vector<BlockDesc> descs{desc("A", {"IN", "MID"}), out_reading_mid()};
    return descs;
}

// If creation fails, the failure is recorded and a default engine is still wrapped, so the tests
// that follow run on an empty engine instead of crashing here.
EngineFacade chain_facade(const Circuit& c) {
    auto e = BlockEngine::create(c, params_for(), chain_descs(), kDt);
    EXPECT_TRUE(e) << e.error();
    return EngineFacade::from_blocks(e ? std::move(*e) : BlockEngine{}, chain_descs());
}

// std::get throws if the facade's engine variant holds any other alternative.
BlockEngine& blocks_of(EngineFacade& f) { return std::get<DescribedBlockEngine>(f.engine).engine; }

TEST(RtToolsFacade, NodesAreThoseOfTheBlockEngine) {
    const Circuit c = chain_board().circuit();
    EngineFacade f = chain_facade(c);
    BlockEngine& e = blocks_of(f);
    for (int k = 0; k < 10; ++k) ASSERT_TRUE(e.step(1.0, 0.0));
    for (const char* name : {"IN", "MID", "OUT", "GND", "AUX"}) {
        // Each name maps to its circuit-wide index, and the value is read from the engine's global
        // vector x at that index.
        EXPECT_EQ(f.node_index(name), c.nodes.at(name)) << name;
        EXPECT_EQ(f.node_value(name), e.x[c.nodes.at(name)]) << name;
    }
    EXPECT_NE(f.node_value("OUT"), 0.0);
    // An unknown name yields an empty index and a value of 0.0, not an error.
    EXPECT_FALSE(f.node_index("NOWHERE"));
    EXPECT_EQ(f.node_value("NOWHERE"), 0.0);
    EXPECT_EQ(std::get<DescribedBlockEngine>(f.engine).descs.data(), chain_descs().data());
}

// A rebuild is the engine's own update with the kept descriptors, its error text unchanged.
TEST(RtToolsFacade, RebuildUpdatesInPlaceWithTheKeptDescriptors) {
    const Circuit c = chain_board().circuit();
    EngineFacade f = chain_facade(c);
    for (int k = 0; k < 10; ++k) ASSERT_TRUE(blocks_of(f).step(1.0, 0.0));
    // The clone is taken after the warm-up steps, so both engines start from the same state and
    // must match exactly, not just within rounding.
    BlockEngine reference = blocks_of(f).clone();

    ModelParams p = params_for();
    p.value_overrides["R1"] = 220.0;
    ASSERT_TRUE(f.rebuild(c, p));
    ASSERT_TRUE(reference.update_in_place(c, p, chain_descs()));
    for (int k = 0; k < 20; ++k) {
        ASSERT_TRUE(blocks_of(f).step(0.5, 0.0));
        ASSERT_TRUE(reference.step(0.5, 0.0));
    }
    EXPECT_EQ(blocks_of(f).x, reference.x);

    ModelParams broken = params_for();
    broken.extra_inputs = {"NOWHERE"};
    const auto r = f.rebuild(c, broken);
    ASSERT_FALSE(r);
    // The facade passes the engine's error text through unchanged.
    EXPECT_EQ(r.error(), "model: uzol bloku");
}

TEST(RtToolsFacade, FailuresNoiseAndJfetLaw) {
    const Circuit c = chain_board().circuit();
    EngineFacade f = chain_facade(c);
    BlockEngine& e = blocks_of(f);
    e.blocks[0].failures = 2;
    e.blocks[1].failures = 3;
    // The facade's count is the sum over all blocks: 2 + 3 = 5.
    EXPECT_EQ(f.failures(), 5u);

    f.set_noise(true, 7);
    for (const Block& b : e.blocks) EXPECT_EQ(b.noise_gain, 1.0);
    // The seed is mixed with two constants and then OR-ed with 1, so the state is always odd and
    // never zero.
    EXPECT_EQ(e.blocks[0].noise_state, ((7 * 0x9e3779b97f4a7c15ULL) ^ 0xbf58476d1ce4e5b9ULL) | 1U);
    f.set_noise(false, 0);
    for (const Block& b : e.blocks) EXPECT_EQ(b.noise_gain, 0.0);

    // Both settings are checked, so a setter that only ever switches the flag on, or only off,
    // fails.
    for (const bool on : {true, false}) {
        f.set_njfet_gate_drain(on);
        for (const Block& b : e.blocks) EXPECT_EQ(b.mna.njfet_gate_drain, on);
        EXPECT_EQ(e.njfet_gate_drain(), on);
    }
}

}  // namespace
}  // namespace solver
