// Partition of small circuits into blocks: ownership, ports, loads, errors and frozen transistors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../elab/fixture_board.hpp"
#include "solver/board/part_names.hpp"
#include "solver/rt_blocks/partition.hpp"

namespace solver {
namespace {

using solver::testing::FixtureBoard;
namespace parts = solver::board;

// Looks up a net's circuit node by name; `at` throws for a name the circuit does not have, so a
// misspelt net ends the test at once instead of reading node 0.
Node node_of(const Circuit& circuit, const std::string& name) { return circuit.nodes.at(name); }

// IN -R1- A -R3- B, with A and B loaded to ground, B fed from the supply, a loose resistor elsewhere.
FixtureBoard two_block_board() {
    FixtureBoard b;
    // Each `comp` adds one part with its value string and a pin-to-net map and returns the board,
    // so the calls chain. GND becomes node 0 inside the blocks, and VCC and LOOSE belong to no
    // block.
    b.comp("R1", "1k", parts::kPartResistor, {{"1", "IN"}, {"2", "A"}})
        .comp("R2", "1k", parts::kPartResistor, {{"1", "A"}, {"2", "GND"}})
        .comp("R3", "2k", parts::kPartResistor, {{"1", "A"}, {"2", "B"}})
        .comp("R4", "3k", parts::kPartResistor, {{"1", "B"}, {"2", "GND"}})
        .comp("C1", "100n", parts::kPartCapacitor, {{"1", "B"}, {"2", "GND"}})
        .comp("R5", "10k", parts::kPartResistor, {{"1", "VCC"}, {"2", "B"}})
        .comp("R6", "1k", parts::kPartResistor, {{"1", "VCC"}, {"2", "GND"}})
        .comp("R8", "1k", parts::kPartResistor, {{"1", "LOOSE"}, {"2", "GND"}});
    return b;
}

// IN is the first engine input and B an extra one. VCC is a 15 V supply. IN2 is not a net of this
// board, which is why the fixtures give input index 1 the node 0.
ModelParams two_block_params() {
    ModelParams p;
    p.input1_net = "IN";
    p.input2_net = "IN2";
    p.supplies = {{"VCC", 15.0}};
    p.extra_inputs = {"B"};
    return p;
}

// Block 0 "vstup" owns IN and A, and block 1 "vystup" owns B. These names reappear verbatim in the
// error messages checked below.
std::vector<BlockDesc> two_block_descs() {
    std::vector<BlockDesc> d(2);
    d[0].name = "vstup";
    d[0].nets = {"IN", "A"};
    d[1].name = "vystup";
    d[1].nets = {"B"};
    return d;
}

// The arguments of `partition_blocks` in one place. `inputs` holds one circuit node per engine
// input index, and `x_dc` holds the DC voltages indexed by circuit node, so it must be resized
// whenever `circuit` is replaced.
struct Fixture {
    Circuit circuit;
    ModelParams params;
    std::vector<BlockDesc> descs;
    std::vector<std::uint64_t> inputs;
    std::vector<double> x_dc;
};

Fixture two_block_fixture() {
    // Input indices 0, 1 and 2 map to IN, node 0 and B. Index 2 is the engine index that B's port
    // reports in the first test.
    Fixture f{two_block_board().circuit(), two_block_params(), two_block_descs(), {}, {}};
    f.inputs = {node_of(f.circuit, "IN"), 0, node_of(f.circuit, "B")};
    f.x_dc.assign(f.circuit.node_count, 0.0);
    return f;
}

std::expected<Partition, std::string> run(const Fixture& f) {
    return partition_blocks(f.circuit, f.params, f.descs, f.inputs, f.x_dc);
}

// Resistors of a block as (a, b, g) triples, in list order; other kinds fail the test.
struct Rtriple {
    Node a, b;
    double g;
    // The defaulted equality lets `EXPECT_EQ` compare whole vectors of triples.
    friend bool operator==(const Rtriple&, const Rtriple&) = default;
};
std::vector<Rtriple> resistors(const std::vector<Element>& elements) {
    std::vector<Rtriple> out;
    for (const auto& e : elements) {
        const auto* r = std::get_if<R>(&e);
        // `EXPECT` rather than `ASSERT` keeps the loop going. A non-resistor is recorded as a
        // failure and left out, so a later size check fails too.
        EXPECT_NE(r, nullptr) << element_text(e);
        if (r != nullptr) out.push_back({r->a, r->b, r->g});
    }
    return out;
}

TEST(RtBlocksPartition, ElementsBetweenBlocksGoToTheLaterBlockBehindPorts) {
    const Fixture f = two_block_fixture();
    const auto part = run(f);
    ASSERT_TRUE(part) << part.error();
    const Node in = node_of(f.circuit, "IN"), a = node_of(f.circuit, "A"), b = node_of(f.circuit, "B"),
               vcc = node_of(f.circuit, "VCC");

    // Block 0 numbers IN as 1 and A as 2. Block 1 has B as 1 plus two port nodes, 2 for A and 3
    // for VCC, giving 3. Only B is owned by block 1; the port nodes are not owned nodes.
    ASSERT_EQ(part->node_counts, (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(part->owned_nodes[0], (std::vector<OwnedNode>{{in, 1}, {a, 2}}));
    EXPECT_EQ(part->owned_nodes[1], (std::vector<OwnedNode>{{b, 1}}));

    // Block 0: the first input is a kind-0 port through the input resistor of the elaboration.
    EXPECT_EQ(part->ports[0], (std::vector<PortSpec>{{1, 1.0 / 100.0, kPortEngineInput, 0}}));
    // R1 becomes 1–2 at 1e-3 S and R2 becomes 2–0, then the input's own resistor 1–0 at 0.01 S
    // (100 Ω) is appended. R3 touches A but is not here, because it also touches the later block's
    // B.
    EXPECT_EQ(resistors(part->elements[0]),
              (std::vector<Rtriple>{{1, 2, 1e-3}, {2, 0, 1e-3}, {1, 0, 0.01}}));
    EXPECT_TRUE(part->capacitors[0].empty());

    // Block 1: extra input (index 2, 100 Ω default), then A and the supply as kind-1 ports.
    EXPECT_EQ(part->ports[1], (std::vector<PortSpec>{{1, 0.01, kPortEngineInput, 2},
                                                     {2, kPortConductance, kPortEngineNode, a},
                                                     {3, kPortConductance, kPortEngineNode, vcc}}));
    // The order is two port resistors at kPortConductance (100 S), then R3, R4, R5 and the extra
    // input's resistor. R6 (VCC–GND) and R8 (LOOSE–GND) touch no block node and appear nowhere.
    const auto r1 = resistors(part->elements[1]);
    ASSERT_EQ(r1.size(), 6u);
    EXPECT_EQ(r1[0], (Rtriple{2, 0, 100.0}));
    EXPECT_EQ(r1[1], (Rtriple{3, 0, 100.0}));
    EXPECT_EQ(r1[2], (Rtriple{2, 1, 1.0 / 2000.0}));   // R3, A to B
    EXPECT_EQ(r1[3], (Rtriple{1, 0, 1.0 / 3000.0}));
    EXPECT_EQ(r1[4], (Rtriple{3, 1, 1.0 / 10000.0}));  // R5 from the supply
    EXPECT_EQ(r1[5], (Rtriple{1, 0, 0.01}));           // the extra input's resistor
    ASSERT_EQ(part->capacitors[1].size(), 1u);
    EXPECT_EQ(part->capacitors[1][0].a, 1u);
    EXPECT_EQ(part->capacitors[1][0].b, 0u);
    EXPECT_DOUBLE_EQ(part->capacitors[1][0].c, 100e-9);
}

TEST(RtBlocksPartition, LoadsAddResistorsAndPortsForTargetsOutsideTheBlock) {
    Fixture f = two_block_fixture();
    // Each load is {net, ohms, target}, and an empty target means ground. 1000 Ω to ground gives
    // 1e-3 S. The 500 Ω load to IN, which lies outside block 1, brings in port node 4 and gives
    // 1–4 at 2e-3 S. The load on IN then sits on that node 4. NOT_A_NET adds nothing and raises no
    // error, unlike an unknown target below.
    f.descs[1].loads = {{"B", 1000.0, ""}, {"B", 500.0, "IN"}, {"IN", 2000.0, "A"}, {"NOT_A_NET", 1.0, ""}};
    const auto part = run(f);
    ASSERT_TRUE(part) << part.error();
    const Node in = node_of(f.circuit, "IN");
    // The IN port is new, so the count goes from 3 to 4.
    EXPECT_EQ(part->node_counts[1], 4u);
    EXPECT_EQ(part->ports[1].back(), (PortSpec{4, kPortConductance, kPortEngineNode, in}));
    const auto r = resistors(part->elements[1]);
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(r[6], (Rtriple{1, 0, 1e-3}));     // to ground
    EXPECT_EQ(r[7], (Rtriple{4, 0, 100.0}));    // port resistor of the new target node
    EXPECT_EQ(r[8], (Rtriple{1, 4, 2e-3}));
    EXPECT_EQ(r[9], (Rtriple{4, 2, 5e-4}));     // a load on an earlier load's target
}

TEST(RtBlocksPartition, FailuresNameTheNetsAndBlocks) {
    struct Case {
        const char* what;
        void (*change)(Fixture&);
        std::string starts;
        std::string ends;
    };
    // Each case edits a fresh fixture and gives the expected message's prefix and suffix. The
    // middle of a message is element text that carries node numbers and values.
    const Case cases[] = {
        {"net twice in one block", [](Fixture& f) { f.descs[0].nets.push_back("IN"); },
         "net IN je v bloku vstup aj vstup", ""},
        {"net in two blocks", [](Fixture& f) { f.descs[1].nets.push_back("A"); },
         "net A je v bloku vstup aj vystup", ""},
        {"load outside the block", [](Fixture& f) { f.descs[1].loads = {{"IN", 100.0, ""}}; },
         "záťaž IN nie je v bloku vystup", ""},
        {"load target not a net", [](Fixture& f) { f.descs[1].loads = {{"B", 100.0, "NOPE"}}; },
         "záťaž B: cieľ NOPE neexistuje", ""},
        {"element drives a block node and a loose node",
         [](Fixture& f) {
             // Adding to a fresh board and rebuilding the circuit changes node numbering, so the
             // loop below recomputes `inputs` and `x_dc` from the changed circuit.
             f.circuit = two_block_board()
                             .comp("R9", "1k", parts::kPartResistor, {{"1", "B"}, {"2", "FREE"}})
                             .circuit();
         },
         "R { ", ": uzly FREE nemajú blok (blok vystup)"},
        {"capacitor drives a block node and a loose node",
         [](Fixture& f) {
             f.circuit = two_block_board()
                             .comp("C9", "1n", parts::kPartCapacitor, {{"1", "FREE"}, {"2", "A"}})
                             .circuit();
         },
         "C ", ": uzly FREE nemajú blok (blok vstup)"},
        {"transistor drives a block node and two loose nodes",
         [](Fixture& f) {
             f.circuit = two_block_board()
                             .comp("Q9", "", parts::kPartBjtRow1, {{"1", "FREE"}, {"2", "A"}, {"3", "FREE2"}})
                             .circuit();
         },
         "Bjt { ", ": uzly FREE,FREE2 nemajú blok (blok vstup)"},
        {"op-amp drives only a loose node but reads a block",
         [](Fixture& f) {
             f.circuit = two_block_board()
                             .comp("U1", "", parts::kPartOpAmpSingleStage,
                                   {{"3", "A"}, {"2", "FREE"}, {"6", "FREE"}})
                             .circuit();
         },
         "OpAmp { ", ": uzly FREE nemajú blok"},
    };
    for (const Case& c : cases) {
        Fixture f = two_block_fixture();
        c.change(f);
        // Only the two main inputs are given, so B is no extra input in these runs.
        f.inputs = {node_of(f.circuit, "IN"), 0};
        f.x_dc.assign(f.circuit.node_count, 0.0);
        const auto part = run(f);
        ASSERT_FALSE(part) << c.what;
        // `starts_with` and `ends_with` match only the fixed parts of the message.
        EXPECT_TRUE(part.error().starts_with(c.starts)) << c.what << ": " << part.error();
        EXPECT_TRUE(part.error().ends_with(c.ends)) << c.what << ": " << part.error();
    }
    // The capacitor message names its circuit nodes in decimal.
    Fixture f = two_block_fixture();
    // This rebuilds the capacitor case to check the whole message, whose middle is "<a>-<b>" with
    // the two circuit nodes in decimal.
    f.circuit = two_block_board().comp("C9", "1n", parts::kPartCapacitor, {{"1", "FREE"}, {"2", "A"}}).circuit();
    f.x_dc.assign(f.circuit.node_count, 0.0);
    f.inputs = {node_of(f.circuit, "IN"), 0};
    const std::string expected = "C " + std::to_string(node_of(f.circuit, "FREE")) + "-" +
                                 std::to_string(node_of(f.circuit, "A")) + ": uzly FREE nemajú blok (blok vstup)";
    EXPECT_EQ(run(f).error(), expected);
}

TEST(RtBlocksPartition, OpampOwnedByItsOutputBlockReadsItsInputsThroughPorts) {
    FixtureBoard board;
    // Pins 3, 2 and 6 connect to P, M and OUT. Block "out" is listed first and owns OUT; block
    // "in" owns P and M.
    board.comp("U1", "", parts::kPartOpAmpSingleStage, {{"3", "P"}, {"2", "M"}, {"6", "OUT"}})
        .comp("R1", "1k", parts::kPartResistor, {{"1", "P"}, {"2", "GND"}})
        .comp("R2", "1k", parts::kPartResistor, {{"1", "M"}, {"2", "GND"}})
        .comp("R3", "1k", parts::kPartResistor, {{"1", "OUT"}, {"2", "GND"}});
    const Circuit circuit = board.circuit();
    std::vector<BlockDesc> descs(2);
    descs[0].name = "out";
    descs[0].nets = {"OUT"};
    descs[1].name = "in";
    descs[1].nets = {"P", "M"};
    const std::vector<std::uint64_t> inputs{0, 0};
    const std::vector<double> x_dc(circuit.node_count, 0.0);
    ModelParams params;
    const auto part = partition_blocks(circuit, params, descs, inputs, x_dc);
    ASSERT_TRUE(part) << part.error();
    // The op-amp goes with the block of its output. Its two inputs enter that block as port nodes
    // 2 and 3, after OUT at 1.
    EXPECT_EQ(part->ports[0], (std::vector<PortSpec>{{2, kPortConductance, kPortEngineNode, node_of(circuit, "P")},
                                                     {3, kPortConductance, kPortEngineNode, node_of(circuit, "M")}}));
    ASSERT_EQ(part->elements[0].size(), 4u);
    // `std::get` throws if index 2 holds another kind, which fails the test.
    const auto& op = std::get<OpAmp>(part->elements[0][2]);
    EXPECT_EQ(op.p, 2u);
    EXPECT_EQ(op.m, 3u);
    EXPECT_EQ(op.o, 1u);
    // Block "in" only has its nodes read, so it gets no port.
    EXPECT_TRUE(part->ports[1].empty());
}

TEST(RtBlocksPartition, FollowerTransistorsFreezeAtTheirDcJunctionVoltages) {
    FixtureBoard board;
    // Pin 1 is collector, 2 base and 3 emitter, as the expected numbers show. Q1 has its collector
    // on VCC, Q2 on GND, and both share base A and emitter B.
    board.comp("Q1", "", parts::kPartBjtRow1, {{"1", "VCC"}, {"2", "A"}, {"3", "B"}})
        .comp("Q2", "", parts::kPartBjtRow7, {{"1", "GND"}, {"2", "A"}, {"3", "B"}})
        .comp("R1", "1k", parts::kPartResistor, {{"1", "A"}, {"2", "GND"}})
        .comp("R2", "1k", parts::kPartResistor, {{"1", "B"}, {"2", "GND"}});
    const Circuit circuit = board.circuit();
    ModelParams params;
    params.supplies = {{"VCC", 15.0}};
    params.followers = {"Q1", "Q2"};
    std::vector<BlockDesc> descs(1);
    descs[0].name = "b";
    descs[0].nets = {"A", "B"};
    // These DC voltages are what the follower transistors freeze at; every other node stays at 0
    // V.
    std::vector<double> x_dc(circuit.node_count, 0.0);
    x_dc[node_of(circuit, "A")] = 2.0;
    x_dc[node_of(circuit, "B")] = 1.4;
    x_dc[node_of(circuit, "VCC")] = 15.0;
    const auto part = partition_blocks(circuit, params, descs, std::vector<std::uint64_t>{0, 0}, x_dc);
    ASSERT_TRUE(part) << part.error();
    std::vector<std::pair<double, double>> lins;
    for (const auto& e : part->elements[0]) {
        // `lin` is dereferenced without a check, since freezing sets it on every follower.
        if (const auto* q = std::get_if<Bjt>(&e)) lins.push_back(*q->lin);
    }
    // Q1: 2.0 − 1.4 = 0.6 and 2.0 − 15 = −13. Q2, with its collector at 0 V: −(2.0 − 1.4) = −0.6
    // and −(2.0 − 0) = −2.0.
    ASSERT_EQ(lins.size(), 2u);
    EXPECT_NEAR(lins[0].first, 0.6, 1e-12);    // npn: vb − ve
    EXPECT_NEAR(lins[0].second, -13.0, 1e-12);  // npn: vb − vc
    EXPECT_NEAR(lins[1].first, -0.6, 1e-12);    // pnp: signs flipped
    EXPECT_NEAR(lins[1].second, -2.0, 1e-12);
}

TEST(RtBlocksPartition, SimplificationPrunesADanglingNetOfTheBlock) {
    Fixture f = two_block_fixture();
    // R9 hangs D on B, and D is made a net of block 1. Nothing else touches D, so D dangles.
    f.circuit = two_block_board().comp("R9", "1k", parts::kPartResistor, {{"1", "B"}, {"2", "D"}}).circuit();
    f.descs[1].nets = {"B", "D"};
    f.inputs = {node_of(f.circuit, "IN"), 0, node_of(f.circuit, "B")};
    f.x_dc.assign(f.circuit.node_count, 0.0);
    const auto plain = run(f);
    ASSERT_TRUE(plain) << plain.error();
    // Without simplification block 1 holds B, D and the A and VCC ports.
    EXPECT_EQ(plain->node_counts[1], 4u);
    f.params.simplify_blocks = true;
    const auto pruned = run(f);
    ASSERT_TRUE(pruned) << pruned.error();
    EXPECT_EQ(pruned->node_counts[1], 3u);
    // Exactly one element goes, R9.
    EXPECT_EQ(pruned->elements[1].size(), plain->elements[1].size() - 1);
    // D's engine node is now read at B, the node its resistor hung on.
    EXPECT_EQ(pruned->owned_nodes[1],
              (std::vector<OwnedNode>{{node_of(f.circuit, "B"), 1}, {node_of(f.circuit, "D"), 1}}));
    // Ports moved down with the renumbering.
    EXPECT_EQ(pruned->ports[1][1].node, 2u);
    EXPECT_EQ(pruned->ports[1][2].node, 3u);
}

TEST(RtBlocksPartition, InputsOutsideEveryBlockGiveNoPort) {
    Fixture f = two_block_fixture();
    // Both inputs point at LOOSE, a net of no block.
    f.inputs = {node_of(f.circuit, "LOOSE"), 0, node_of(f.circuit, "LOOSE")};
    const auto part = run(f);
    ASSERT_TRUE(part) << part.error();
    EXPECT_TRUE(part->ports[0].empty());
    EXPECT_EQ(part->ports[1].size(), 2u);  // only the two kind-1 ports remain
}

}  // namespace
}  // namespace solver
