// Node numbering: ground, byte-sorted nets, op-amp and inductor inner nodes.
#include <gtest/gtest.h>

#include <string>

#include "solver/board/part_names.hpp"
#include "solver/circuit.hpp"

namespace solver {
namespace {

// Builds a netlist text from components (ref, part) and nets (name, pin keys).
struct Fixture {
    // Component s-expressions, appended in the order `comp` is called.
    std::string comps;
    // Net s-expressions, appended in the order `net` is called.
    std::string nets;
    // Every component gets the placeholder value "x", because numbering reads only the reference
    // and the part. Returning `*this` lets the calls chain.
    Fixture& comp(std::string_view ref, std::string_view part) {
        comps += "(comp (ref " + std::string(ref) + ") (value x) (libsource (part " + std::string(part) + ")))";
        return *this;
    }
    // Only the net name is quoted, so an empty name or one with spaces still forms a valid token.
    // An empty pin list gives a net with no nodes, which is still numbered.
    Fixture& net(std::string_view name, std::initializer_list<std::pair<const char*, const char*>> pins) {
        nets += "(net (name \"" + std::string(name) + "\")";
        for (const auto& [ref, pin] : pins) nets += " (node (ref " + std::string(ref) + ") (pin " + pin + "))";
        nets += ")";
        return *this;
    }
    // Wraps both accumulated texts in one export form, parses it and numbers its nodes. A parse
    // failure is recorded as a test failure at the `EXPECT_TRUE`.
    Circuit number() const {
        auto netlist = parse_netlist("(export (components " + comps + ") (nets " + nets + "))");
        EXPECT_TRUE(netlist);
        return number_nodes(std::move(*netlist));
    }
};

// The nets are added as B, A, GND, yet GND still gets 0 and the rest follow name order: A 1, B 2.
// `node_count` includes ground.
TEST(NumberNodes, GroundAndSortedNets) {
    const Circuit c = Fixture{}.net("B", {}).net("A", {}).net("GND", {}).number();
    EXPECT_EQ(c.nodes.at("GND"), 0u);
    EXPECT_EQ(c.nodes.at("A"), 1u);
    EXPECT_EQ(c.nodes.at("B"), 2u);
    EXPECT_EQ(c.node_count, 3u);
}

// This shows a plain byte comparison, neither natural nor case-insensitive. "10" sorts before "9"
// because '1' < '9', and "Z" sorts before "a" because upper case comes first in ASCII. Lower-case
// "gnd" is an ordinary net, and GND is created at 0 even though no net has that name.
TEST(NumberNodes, ByteOrderTable) {
    const Circuit c = Fixture{}.net("a", {}).net("Z", {}).net("9", {}).net("10", {}).net("IN2", {}).net("IN", {})
                          .net("", {}).net("gnd", {}).number();
    // Byte order: "" < "10" < "9" < "IN" < "IN2" < "Z" < "a" < "gnd"; no GND net, still 0.
    const std::pair<const char*, Node> expected[] = {{"GND", 0}, {"", 1}, {"10", 2}, {"9", 3}, {"IN", 4},
                                                     {"IN2", 5}, {"Z", 6}, {"a", 7}, {"gnd", 8}};
    // Streaming the name labels which entry failed.
    for (const auto& [name, number] : expected) EXPECT_EQ(c.nodes.at(name), number) << name;
    EXPECT_EQ(c.node_count, 9u);
}

// The lead byte 0xC5 is 197 as unsigned, which is above 'z' (122), so the two-byte name numbers
// after "z". Compared as signed char it would be negative and sort first.
TEST(NumberNodes, NonAsciiNamesSortByUnsignedBytes) {
    const Circuit c = Fixture{}.net("\xC5\xBE", {}).net("z", {}).number();  // "ž" after "z"
    EXPECT_EQ(c.nodes.at("z"), 1u);
    EXPECT_EQ(c.nodes.at("\xC5\xBE"), 2u);
}

// Outputs 1, 7, 8 and 14 share net N, which takes 1. The inner nodes then take 2 to 5 in unit
// order 1, 7, 8, 14, not in byte order, which would be "1", "14", "7", "8".
TEST(NumberNodes, QuadOpAmpInnerNodesInUnitOrder) {
    Fixture all;
    all.comp("U1", board::kPartOpAmpQuad).net("N", {{"U1", "1"}, {"U1", "7"}, {"U1", "8"}, {"U1", "14"}});
    const Circuit c = all.number();
    EXPECT_EQ(c.nodes.at("U1_x1"), 2u);
    EXPECT_EQ(c.nodes.at("U1_x7"), 3u);
    EXPECT_EQ(c.nodes.at("U1_x8"), 4u);
    EXPECT_EQ(c.nodes.at("U1_x14"), 5u);
    EXPECT_EQ(c.node_count, 6u);

    // An op-amp inner node exists only for an output pin that sits on a net. Leaving pin 7 off
    // drops U1_x7, so the count is 5: GND, N and three inner nodes.
    Fixture three;
    three.comp("U1", board::kPartOpAmpQuad).net("N", {{"U1", "1"}, {"U1", "8"}, {"U1", "14"}});
    const Circuit d = three.number();
    EXPECT_FALSE(d.nodes.contains("U1_x7"));
    EXPECT_EQ(d.node_count, 5u);
}

// Nets come first (A 1), then op-amp inner nodes in component order (U2 before U1, as added), then
// inductor inner nodes. L1 precedes the op-amps in the list, yet its nodes come after them. The
// inductors get inner nodes even when unconnected, as L2 and L3 show. The pin-2 type adds _xl and
// _e, the pin-1 type _xl and _m, the plain inductor only _xl, and the resistor none.
TEST(NumberNodes, OpAmpNodesBeforeInductorNodesInComponentOrder) {
    Fixture f;
    f.comp("L1", board::kPartInductorRs2)
        .comp("U2", board::kPartOpAmpT1)
        .comp("U1", board::kPartOpAmpModule)
        .comp("L2", board::kPartInductorRs1)
        .comp("L3", board::kPartInductor)
        .comp("R1", board::kPartResistor)
        .net("A", {{"U2", "6"}, {"U1", "10"}, {"L1", "1"}});
    const Circuit c = f.number();
    EXPECT_EQ(c.nodes.at("A"), 1u);
    EXPECT_EQ(c.nodes.at("U2_x6"), 2u);
    EXPECT_EQ(c.nodes.at("U1_x10"), 3u);
    EXPECT_EQ(c.nodes.at("L1_xl"), 4u);
    EXPECT_EQ(c.nodes.at("L1_e"), 5u);
    EXPECT_EQ(c.nodes.at("L2_xl"), 6u);
    EXPECT_EQ(c.nodes.at("L2_m"), 7u);
    EXPECT_EQ(c.nodes.at("L3_xl"), 8u);
    EXPECT_EQ(c.node_count, 9u);
}

// Each op-amp part is paired with one of its output pins, and connecting only that pin must create
// "U_x<pin>".
TEST(NumberNodes, EveryOpAmpPartUsesItsUnitTable) {
    struct Case {
        std::string_view part;
        const char* out_pin;
    };
    const Case cases[] = {{board::kPartOpAmpT1, "6"}, {board::kPartOpAmpT2, "6"}, {board::kPartOpAmpT4, "6"},
                          {board::kPartOpAmpT5, "6"}, {board::kPartOpAmpModule, "10"}, {board::kPartOpAmpT3C, "1"},
                          {board::kPartOpAmpT3D, "7"}, {board::kPartOpAmpDual, "7"}, {board::kPartOpAmpQuad, "8"}};
    for (const Case& k : cases) {
        Fixture f;
        f.comp("U", k.part).net("N", {{"U", k.out_pin}});
        EXPECT_TRUE(f.number().nodes.contains(std::string("U_x") + k.out_pin)) << k.part;
    }
    // The count of 2 is just GND and N.
    Fixture single_stage;  // the single-stage model needs no inner node
    single_stage.comp("U", board::kPartOpAmpSingleStage).net("N", {{"U", "6"}});
    EXPECT_EQ(single_stage.number().node_count, 2u);
}

// Ground exists even with no components or nets, and it is the only node.
TEST(NumberNodes, EmptyNetlist) {
    const Circuit c = Fixture{}.number();
    EXPECT_EQ(c.nodes.size(), 1u);
    EXPECT_EQ(c.nodes.at("GND"), 0u);
    EXPECT_EQ(c.node_count, 1u);
}

// The net "L1_xl" is numbered 1 first. The inductor's inner node of the same name then replaces
// the mapping with 2, and `node_count` still counts the orphaned 1, giving 3.
TEST(NumberNodes, AnInnerNameThatIsAlsoANetTakesTheNewNumber) {
    Fixture f;
    f.comp("L1", board::kPartInductor).net("L1_xl", {});
    const Circuit c = f.number();
    EXPECT_EQ(c.nodes.at("L1_xl"), 2u);
    EXPECT_EQ(c.node_count, 3u);
}

// `node_or_insert` returns an existing number unchanged and gives an unknown name the next number,
// raising `node_count`. `format_opamp_node` joins the reference, "_x" and the pin.
TEST(Circuit, NodeOrInsertAndFormatting) {
    Circuit c = Fixture{}.net("A", {}).number();
    EXPECT_EQ(c.node_or_insert("A"), 1u);
    EXPECT_EQ(c.node_or_insert("NEW"), 2u);
    EXPECT_EQ(c.node_count, 3u);
    EXPECT_EQ(format_opamp_node("U3", "14"), "U3_x14");
}

TEST(Circuit, FromFile) {
    // `KUV_EXAMPLES_DIR` is a compile-time string macro, joined to the file name by literal
    // concatenation.
    auto c = circuit_from_file(KUV_EXAMPLES_DIR "/inverting_stage.net");
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->nodes.at("+15V"), 1u);
    // The op-amp inner node takes the last number, consistent with inner nodes following all nets.
    EXPECT_EQ(c->nodes.at("U1_x1"), c->node_count - 1);
    // A missing file yields a failed result rather than an exception.
    EXPECT_FALSE(circuit_from_file("/nonexistent.net"));
}

}  // namespace
}  // namespace solver
