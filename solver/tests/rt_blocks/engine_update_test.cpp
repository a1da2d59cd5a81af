// Rebuild in place: new component values into a running engine, state kept, settings carried.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_fixtures.hpp"

namespace solver {
namespace {

using namespace engine_test;

std::vector<double> port_currents(const Block& b) {
    std::vector<double> out;
    for (const PortSource& s : b.port_sources) out.push_back(std::get<Isrc>(b.mna.elements[s.elem]).i);
    return out;
}

// R1 goes from 1 kΩ to 2.2 kΩ in the middle of a run: the block keeps its state and the
// response continues as the theta recursion with the new time constant.
TEST(EngineUpdate, ResistorChangeKeepsTheStateAndContinuesTheRecursion) {
    const Circuit c = rc_board().circuit();
    ModelParams p = params_for();
    const std::vector<BlockDesc> descs{desc("RC", {"IN", "OUT"})};
    auto e = BlockEngine::create(c, p, descs, kDt);
    ASSERT_TRUE(e) << e.error();
    double y = 0.0, u_prev = 0.0;
    double r = 1000.0 + kInputOhms, r_prev = r;
    for (int k = 0; k < 120; ++k) {
        if (k == 60) {
            const Block& b = e->blocks[0];
            const auto x = b.x, x_prev = b.x_prev, ports = port_currents(b);
            const double hist = b.companions[0].i;
            const auto positions = b.ws.lu_positions;
            p.value_overrides["R1"] = 2200.0;
            ASSERT_TRUE(e->update_in_place(c, p, descs));
            const Block& a = e->blocks[0];
            EXPECT_EQ(a.x, x);
            EXPECT_EQ(a.x_prev, x_prev);
            EXPECT_EQ(a.companions[0].i, hist);
            EXPECT_EQ(port_currents(a), ports);
            EXPECT_EQ(a.ws.lu_positions, positions);
            EXPECT_EQ(a.name, "RC");
            bool found = false;
            for (const Element& el : a.mna.elements) {
                if (kind_of(el) == ElementKind::R && std::get<R>(el).g == 1.0 / 2200.0) found = true;
            }
            EXPECT_TRUE(found) << "the R element carries the new conductance";
            r = 2200.0 + kInputOhms;
        }
        const double u = 1.0;
        ASSERT_TRUE(e->step(u, 0.0));
        // The capacitor current of the step before the change was set by the old resistance.
        y = rc_step(y, u_prev, u, r, 100e-9, kDt, 0.5, r_prev);
        r_prev = r;
        u_prev = u;
        ASSERT_NEAR(at(*e, c, "OUT"), y, 2e-7) << k;
    }
    EXPECT_EQ(e->counter, 120u);
}

TEST(EngineUpdate, CapacitorChangeSetsTheCompanionConductanceAndKeepsItsHistory) {
    const Circuit c = rc_board().circuit();
    ModelParams p = params_for();
    const std::vector<BlockDesc> descs{desc("RC", {"IN", "OUT"}, false, 1.0)};
    auto e = BlockEngine::create(c, p, descs, kDt);
    ASSERT_TRUE(e) << e.error();
    for (int k = 0; k < 10; ++k) e->step(1.0, 0.0);
    const double hist = e->blocks[0].companions[0].i;
    p.capacitance_overrides["C1"] = 220e-9;
    ASSERT_TRUE(e->update_in_place(c, p, descs));
    const Companion& k = e->blocks[0].companions[0];
    EXPECT_DOUBLE_EQ(k.g, 220e-9 / (1.0 * kDt));  // the block's own theta (its override) and dt
    EXPECT_EQ(k.i, hist);
    EXPECT_EQ(std::get<R>(e->blocks[0].mna.elements[k.isrc - 1]).g, k.g);
    EXPECT_EQ(std::get<Isrc>(e->blocks[0].mna.elements[k.isrc]).i, hist);
}

// A new theta override or slow flag reaches only a block that is rebuilt; B keeps its shape.
TEST(EngineUpdate, DescriptorSettingsReachOnlyRebuiltBlocks) {
    const Circuit c = chain_board().circuit();
    ModelParams p = params_for({{"VP", 10.0}});
    auto e = BlockEngine::new_decimated(c, p, std::vector{desc("A", {"IN", "MID"}), desc("B", {"OUT", "DIV"})}, kDt, 4);
    ASSERT_TRUE(e) << e.error();
    const std::vector<BlockDesc> changed{desc("A", {"IN", "MID"}, true, 1.0), desc("B", {"OUT", "DIV"}, true, 1.0)};
    p.excluded_components = {"R1"};  // block A changes shape
    ASSERT_TRUE(e->update_in_place(c, p, changed));
    EXPECT_EQ(e->blocks[0].theta, 1.0);
    EXPECT_DOUBLE_EQ(e->blocks[0].dt, 4 * kDt);
    EXPECT_EQ(e->blocks[1].theta, 0.5);
    EXPECT_EQ(e->blocks[1].dt, kDt);
}

// Leaving out R4 changes the element count of block B: it is built anew from the engine's
// present voltages and inherits the old block's counters and settings.
TEST(EngineUpdate, ChangedShapeRebuildsTheBlockWithItsSettings) {
    const Circuit c = chain_board().circuit();
    ModelParams p = params_for({{"VP", 10.0}});
    const std::vector<BlockDesc> descs{desc("A", {"IN", "MID"}), desc("B", {"OUT", "DIV"})};
    auto e = BlockEngine::create(c, p, descs, kDt);
    ASSERT_TRUE(e) << e.error();
    for (int k = 0; k < 30; ++k) e->step(1.0, 0.0);
    Block& old = e->blocks[1];
    old.fallbacks = 3;
    old.failures = 4;
    old.near_accepts = 5;
    old.held_steps = 6;
    old.fast_iterations = 32;
    old.no_retry = true;
    old.extrapolate = false;
    old.predict_tol = 0.01;
    old.step_nanos = 77;
    e->set_lu_cache_capacity(4);
    const std::size_t count_before = old.mna.elements.size();
    const auto a_state = e->blocks[0].x;

    p.excluded_components = {"R4"};
    ASSERT_TRUE(e->update_in_place(c, p, descs));
    const Block& b = e->blocks[1];
    EXPECT_EQ(b.mna.elements.size(), count_before - 1);
    EXPECT_EQ(e->blocks[0].x, a_state) << "block A kept its shape and state";
    // Started from the engine's present voltages: solution, histories and operating point.
    for (const OwnedNode& o : b.owned_nodes) {
        EXPECT_EQ(b.x[o.local - 1], e->x[o.global]);
        EXPECT_EQ(b.x_dc[o.local - 1], e->x[o.global]);
    }
    EXPECT_EQ(b.fallbacks, 3u);
    EXPECT_EQ(b.failures, 4u);
    EXPECT_EQ(b.near_accepts, 5u);
    EXPECT_EQ(b.held_steps, 6u);
    EXPECT_EQ(b.fast_iterations, 32u);
    EXPECT_TRUE(b.no_retry);
    EXPECT_FALSE(b.extrapolate);
    EXPECT_EQ(b.predict_tol, 0.01);
    EXPECT_EQ(b.cache_capacity, 4u);
    EXPECT_EQ(b.step_nanos, 77u);
    EXPECT_EQ(b.name, "B");
    EXPECT_EQ(b.port_values, std::vector<double>(b.ports.size(), 0.0));
    // DIV now floats on R3 from the 10 V supply: it rises towards 10 V.
    for (int k = 0; k < 2000; ++k) ASSERT_TRUE(e->step(1.0, 0.0));
    EXPECT_NEAR(at(*e, c, "DIV"), 10.0, 1e-3);
    // A reset returns the rebuilt block to the voltages of the moment of the rebuild.
    e->reset_to_operating_point();
    EXPECT_NEAR(at(*e, c, "DIV"), 5.0, 1e-3);
}

TEST(EngineUpdate, ErrorsLeaveTheEngineUntouched) {
    const Circuit c = chain_board().circuit();
    const ModelParams p = params_for();
    const std::vector<BlockDesc> descs{desc("A", {"IN", "MID"}), desc("B", {"OUT"})};
    auto e = BlockEngine::create(c, p, descs, kDt);
    ASSERT_TRUE(e) << e.error();
    for (int k = 0; k < 5; ++k) e->step(1.0, 0.0);
    ModelParams no_extra = p.clone();
    no_extra.extra_inputs = {"NOWHERE"};
    const std::vector<BlockDesc> twice{desc("A", {"IN", "MID"}), desc("B", {"OUT", "MID"})};
    struct Case {
        const char* what;
        const ModelParams& params;
        const std::vector<BlockDesc>& descs;
        std::string text;
    };
    const Case cases[] = {
        {"extra input", no_extra, descs, "model: uzol bloku"},
        {"partition", p, twice, "net MID je v bloku A aj B"},
    };
    for (const Case& k : cases) {
        const auto x = e->x;
        const auto inputs = e->input_nodes;
        const auto elements = e->blocks[1].mna.elements.size();
        const auto r = e->update_in_place(c, k.params, k.descs);
        ASSERT_FALSE(r) << k.what;
        EXPECT_EQ(r.error(), k.text) << k.what;
        EXPECT_EQ(e->x, x);
        EXPECT_EQ(e->input_nodes, inputs);
        EXPECT_EQ(e->blocks[1].mna.elements.size(), elements);
    }
    EXPECT_TRUE(e->step(1.0, 0.0));
}

// A descriptor set with another block count cannot be matched block by block: the update
// refuses it before touching anything, whether blocks are missing or added.
TEST(EngineUpdate, AnotherBlockCountIsRefusedAndLeavesTheEngineUntouched) {
    const Circuit c = chain_board().circuit();
    ModelParams p = params_for({{"VP", 10.0}});
    const std::vector<BlockDesc> descs{desc("A", {"IN", "MID"}), desc("B", {"OUT"})};
    auto e = BlockEngine::create(c, p, descs, kDt);
    ASSERT_TRUE(e) << e.error();
    for (int k = 0; k < 5; ++k) e->step(1.0, 0.0);
    p.value_overrides["R1"] = 2200.0;
    const std::vector<BlockDesc> fewer{desc("A", {"IN", "MID", "OUT"})};
    const std::vector<BlockDesc> more{desc("A", {"IN", "MID"}), desc("B", {"OUT"}), desc("C", {"DIV"})};
    struct Case {
        const char* what;
        const std::vector<BlockDesc>& descs;
        std::string text;
    };
    const Case cases[] = {
        {"fewer", fewer, "model: iný počet blokov (nové 1, bežiace 2)"},
        {"more", more, "model: iný počet blokov (nové 3, bežiace 2)"},
    };
    for (const Case& k : cases) {
        const auto x = e->x;
        const auto inputs = e->input_nodes;
        const auto a_elements = e->blocks[0].mna.elements;
        const auto r = e->update_in_place(c, p, k.descs);
        ASSERT_FALSE(r) << k.what;
        EXPECT_EQ(r.error(), k.text) << k.what;
        EXPECT_EQ(e->x, x) << k.what;
        EXPECT_EQ(e->input_nodes, inputs) << k.what;
        ASSERT_EQ(e->blocks.size(), 2u);
        EXPECT_EQ(e->blocks[0].mna.elements.size(), a_elements.size()) << k.what;
        for (const Element& el : e->blocks[0].mna.elements) {
            if (kind_of(el) == ElementKind::R) {
                EXPECT_NE(std::get<R>(el).g, 1.0 / 2200.0) << k.what;
            }
        }
    }
    EXPECT_TRUE(e->step(1.0, 0.0));
}

// A port whose source element is no longer a current source gets a new source at 0.0 A; the
// block's other port keeps its present current.
TEST(EngineUpdate, PortSourceThatIsNoCurrentSourceRestartsAtZero) {
    const Circuit c = chain_board().circuit();
    const ModelParams p = params_for();
    // B holds OUT and reads MID (from A) and, through a load, IN (from A) as well.
    const std::vector<BlockDesc> descs{desc("A", {"IN", "MID"}),
                                       desc("B", {"OUT"}, false, std::nullopt, {BlockLoad{"OUT", 1e6, "IN"}})};
    auto e = BlockEngine::create(c, p, descs, kDt);
    ASSERT_TRUE(e) << e.error();
    for (int k = 0; k < 20; ++k) e->step(1.0, 0.0);
    Block& b = e->blocks[1];
    ASSERT_EQ(b.port_sources.size(), 2u);
    const auto before = port_currents(b);
    ASSERT_NE(before[0], 0.0);
    ASSERT_NE(before[1], 0.0);
    const std::size_t replaced = b.port_sources[0].elem;
    b.mna.elements[replaced] = R{1, 0, 1e-3};
    ASSERT_TRUE(e->update_in_place(c, p, descs));
    const Block& a = e->blocks[1];
    EXPECT_EQ(port_currents(a), (std::vector<double>{0.0, before[1]}));
    EXPECT_EQ(kind_of(a.mna.elements[a.port_sources[0].elem]), ElementKind::Isrc);
}

// Without the topology option no Jacobian is evaluated: even a grown pattern keeps its plan.
TEST(EngineUpdate, PlanIsNeverReplacedWithoutTheTopologyCheck) {
    testing::FixtureBoard board;
    board.comp("R1", "1k", board::kPartResistor, {{"1", "IN"}, {"2", "A"}})
        .comp("R2", "1k", board::kPartResistor, {{"1", "A"}, {"2", "GND"}})
        .comp("R3", "1k", board::kPartResistor, {{"1", "B"}, {"2", "GND"}})
        .comp("C1", "100n", board::kPartCapacitor, {{"1", "A"}, {"2", "GND"}})
        .net("AUX");
    const Circuit c = board.circuit();
    ModelParams p = params_for();
    const std::vector<BlockDesc> descs{desc("G", {"IN", "A", "B"})};
    auto e = BlockEngine::create(c, p, descs, kDt);
    ASSERT_TRUE(e) << e.error();
    const auto positions = e->blocks[0].ws.lu_positions;
    const auto replans = replan_count();
    p.pin_remap = {{"R2.2", "B"}};
    ASSERT_TRUE(e->update_in_place(c, p, descs));
    EXPECT_EQ(replan_count(), replans);
    EXPECT_EQ(e->blocks[0].ws.lu_positions, positions);
}

// Block B must be rebuilt but cannot be (reduction together with the topology check): A is
// already refreshed with its new resistor, B and C are left as they were.
TEST(EngineUpdate, FailedRebuildStopsAtThatBlock) {
    const Circuit c = chain_board().circuit();
    ModelParams p = params_for();
    const std::vector<BlockDesc> descs{desc("A", {"IN", "MID"}), desc("B", {"OUT"}), desc("C", {"DIV", "VP"})};
    auto e = BlockEngine::new_reduced(c, p, descs, kDt, 1);
    ASSERT_TRUE(e) << e.error();
    for (int k = 0; k < 5; ++k) e->step(1.0, 0.0);
    const auto b_elements = e->blocks[1].mna.elements.size();
    const auto c_elements = e->blocks[2].mna.elements.size();
    const auto b_state = e->blocks[1].x;
    p.value_overrides["R1"] = 3300.0;
    p.excluded_components = {"R2", "R4"};
    p.sw_topology = true;
    const auto r = e->update_in_place(c, p, descs);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "blok B: redukcia bloku nejde spolu s kontrolou topológie (`sw_topology`)");
    bool refreshed = false;
    for (const Element& el : e->blocks[0].mna.elements) {
        if (kind_of(el) == ElementKind::R && std::get<R>(el).g == 1.0 / 3300.0) refreshed = true;
    }
    EXPECT_TRUE(refreshed);
    EXPECT_EQ(e->blocks[1].mna.elements.size(), b_elements);
    EXPECT_EQ(e->blocks[1].x, b_state);
    EXPECT_EQ(e->blocks[2].mna.elements.size(), c_elements);
    EXPECT_TRUE(e->step(1.0, 0.0)) << "the engine runs on in the state the update left";
}

// The plan check runs only with the topology option; a pattern that did not grow is not re-planned.
TEST(EngineUpdate, PlanCheckOnlyReplansOnAGrownPattern) {
    for (const bool topology : {false, true}) for (const bool diodes : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "topology " << topology << ", diodes " << diodes);
        const Circuit c = diodes ? clipper_board().circuit() : rc_board().circuit();
        ModelParams p = params_for();
        p.sw_topology = topology;
        const std::vector<BlockDesc> descs{desc("CL", {"IN", "OUT"})};
        auto e = BlockEngine::create(c, p, descs, kDt);
        ASSERT_TRUE(e) << e.error();
        for (int k = 0; k < 20; ++k) e->step(2.0 * std::sin(0.3 * k), 0.0);
        const auto replans = replan_count();
        const auto positions = e->blocks[0].ws.lu_positions;
        p.value_overrides["R1"] = 4700.0;
        ASSERT_TRUE(e->update_in_place(c, p, descs));
        ASSERT_TRUE(e->update_in_place(c, p, descs));
        EXPECT_EQ(replan_count(), replans);
        EXPECT_EQ(e->blocks[0].ws.lu_positions, positions);
        EXPECT_EQ(e->blocks[0].fast, topology && !diodes) << "diodes are not fast-eligible";
        for (int k = 0; k < 20; ++k) EXPECT_TRUE(e->step(2.0 * std::sin(0.3 * k), 0.0));
        EXPECT_TRUE(e->is_finite());
    }
}

// Same counts, new connection: R2 moved from A–GND to A–B puts Jacobian entries outside the
// plan. The topology check re-plans once; the same update again finds them known.
TEST(EngineUpdate, GrownPatternIsReplannedOnce) {
    testing::FixtureBoard board;
    board.comp("R1", "1k", board::kPartResistor, {{"1", "IN"}, {"2", "A"}})
        .comp("R2", "1k", board::kPartResistor, {{"1", "A"}, {"2", "GND"}})
        .comp("R3", "1k", board::kPartResistor, {{"1", "B"}, {"2", "GND"}})
        .comp("C1", "100n", board::kPartCapacitor, {{"1", "A"}, {"2", "GND"}})
        .net("AUX");
    const Circuit c = board.circuit();
    ModelParams p = params_for();
    p.sw_topology = true;
    const std::vector<BlockDesc> descs{desc("G", {"IN", "A", "B"})};
    auto e = BlockEngine::create(c, p, descs, kDt);
    ASSERT_TRUE(e) << e.error();
    for (int k = 0; k < 10; ++k) e->step(1.0, 0.0);
    const auto positions = e->blocks[0].ws.lu_positions;
    const auto replans = replan_count();
    p.pin_remap = {{"R2.2", "B"}};
    ASSERT_TRUE(e->update_in_place(c, p, descs));
    EXPECT_EQ(replan_count(), replans + 1);
    EXPECT_NE(e->blocks[0].ws.lu_positions, positions);
    ASSERT_TRUE(e->update_in_place(c, p, descs));
    EXPECT_EQ(replan_count(), replans + 1);
    // A now sees R2 + R3 = 2 kΩ to ground behind R1 and the 100 Ω input: a divider of 2000/3100.
    for (int k = 0; k < 2000; ++k) ASSERT_TRUE(e->step(1.0, 0.0));
    EXPECT_NEAR(at(*e, c, "A"), 2000.0 / 3100.0, 1e-5);
    EXPECT_NEAR(at(*e, c, "B"), 1000.0 / 3100.0, 1e-5);
}

// A block with a condensed linear part (the diodes keep OUT, IN is eliminated): the refresh
// re-condenses it with the new resistor, and the engine keeps following the full form.
TEST(EngineUpdate, ReducedFormIsCondensedAgain) {
    const Circuit c = clipper_board().circuit();
    ModelParams p = params_for();
    const std::vector<BlockDesc> descs{desc("CL", {"IN", "OUT"})};
    auto reduced = BlockEngine::new_reduced(c, p, descs, kDt, 1);
    auto full = BlockEngine::create(c, p, descs, kDt);
    ASSERT_TRUE(reduced) << reduced.error();
    ASSERT_TRUE(full) << full.error();
    ASSERT_TRUE(reduced->blocks[0].reduced);
    EXPECT_FALSE(full->blocks[0].reduced);
    auto run = [&](int from, int to) {
        for (int k = from; k < to; ++k) {
            const double u = 2.0 * std::sin(2.0 * M_PI * 700.0 * k * kDt);
            ASSERT_TRUE(reduced->step(u, 0.0));
            ASSERT_TRUE(full->step(u, 0.0));
            ASSERT_NEAR(at(*reduced, c, "OUT"), at(*full, c, "OUT"), 1e-5) << k;
            ASSERT_NEAR(at(*reduced, c, "IN"), at(*full, c, "IN"), 1e-5) << k;
        }
    };
    run(0, 50);
    const auto transfer = reduced->blocks[0].reduced->levels[0].transfer;
    p.value_overrides["R1"] = 220.0;
    ASSERT_TRUE(reduced->update_in_place(c, p, descs));
    ASSERT_TRUE(full->update_in_place(c, p, descs));
    ASSERT_TRUE(reduced->blocks[0].reduced);
    EXPECT_NE(reduced->blocks[0].reduced->levels[0].transfer, transfer) << "condensed with the new resistor";
    run(50, 150);
}

// A net moved from one block to another: both blocks are rebuilt, and the engine's node ownership
// follows, so that stepping, predictions of slow nodes and perturbations reach the block that now
// solves the node. The engine then runs as one built with the new blocks.
TEST(EngineUpdate, MovedNodeBelongsToItsNewBlock) {
    const Circuit c = chain_board().circuit();
    const ModelParams p = params_for({{"VP", 10.0}});
    const std::vector<BlockDesc> before{desc("A", {"IN", "MID"}), desc("B", {"OUT", "DIV"}, true)};
    const std::vector<BlockDesc> after{desc("A", {"IN"}), desc("B", {"MID", "OUT", "DIV"}, true)};
    auto e = BlockEngine::new_decimated(c, p, before, kDt, 2);
    auto fresh = BlockEngine::new_decimated(c, p, after, kDt, 2);
    ASSERT_TRUE(e && fresh);
    const std::uint64_t mid = c.nodes.at("MID");
    ASSERT_EQ(e->node_owner[mid], std::optional<std::size_t>{0});

    ASSERT_TRUE(e->update_in_place(c, p, after));
    EXPECT_EQ(e->node_owner, fresh->node_owner);
    EXPECT_EQ(e->node_owner[mid], std::optional<std::size_t>{1});
    EXPECT_EQ(e->node_slow, fresh->node_slow);
    EXPECT_EQ(e->slow_nodes, fresh->slow_nodes);

    // A perturbation reaches the block that owns the node now.
    BlockEngine nudged = e->clone();
    nudged.perturb_node(mid, 0.25);
    const auto local = nudged.blocks[1].owned_nodes[0];
    ASSERT_EQ(local.global, mid);
    EXPECT_DOUBLE_EQ(nudged.blocks[1].x[local.local - 1], e->blocks[1].x[local.local - 1] + 0.25);
    EXPECT_DOUBLE_EQ(nudged.x[mid], e->x[mid] + 0.25);

    for (int k = 0; k < 400; ++k) {
        const double u = std::sin(2.0 * M_PI * 500.0 * k * kDt);
        ASSERT_TRUE(e->step(u, 0.0));
        ASSERT_TRUE(fresh->step(u, 0.0));
    }
    for (const char* net : {"MID", "OUT", "DIV"}) EXPECT_NEAR(at(*e, c, net), at(*fresh, c, net), 1e-9) << net;
}

}  // namespace
}  // namespace solver
