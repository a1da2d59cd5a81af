// Text dumps of a block engine: the element table, the node table and the LU kernel sources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixtures.hpp"

namespace solver {
namespace {

using namespace engine_test;

// IN –R1 10k– OUT –C1 100n– GND in one block "T" (IN local 1, OUT local 2).
BlockEngine ten_k_engine() {
    testing::FixtureBoard b;
    b.comp("R1", "10k", board::kPartResistor, {{"1", "IN"}, {"2", "OUT"}})
        .comp("C1", "100n", board::kPartCapacitor, {{"1", "OUT"}, {"2", "GND"}})
        .net("AUX");
    auto e = BlockEngine::create(b.circuit(), params_for(), std::vector{desc("T", {"IN", "OUT"})}, kDt);
    EXPECT_TRUE(e) << e.error();
    return e ? std::move(*e) : BlockEngine{};
}

// The block's elements: R1, the 100 Ω input resistor, the capacitor companion (conductance
// C/(θ·dt) and history source, both marked) and the port source, which the "pins" line names.
TEST(RtToolsDumps, BlockTableListsElementsCompanionsAndPins) {
    const BlockEngine e = ten_k_engine();
    const std::vector<std::string> expected{
        "T\t0\t[1, 2]\tR { a: 1, b: 2, g: 0.0001 }",
        "T\t1\t[1, 0]\tR { a: 1, b: 0, g: 0.01 }",
        "T\t2\t[2, 0]\t[C] R { a: 2, b: 0, g: 0.009600000000000001 }",
        "T\t3\t[2, 0]\t[C] Isrc { a: 2, b: 0, i: 0.0 }",
        "T\t4\t[1, 0]\tIsrc { a: 1, b: 0, i: 0.0 }",
        "T\tpins [4]",
    };
    EXPECT_EQ(e.block_table(), expected);
}

// Two blocks: B solves OUT and mirrors MID (a port of 100 S, i.e. 0.01 Ω, written "R0").
TEST(RtToolsDumps, TablesOfTwoBlocksWithAMirroredNode) {
    const Circuit c = chain_board().circuit();
    auto e = BlockEngine::create(c, params_for(), std::vector{desc("A", {"IN", "MID"}), out_reading_mid()}, kDt);
    ASSERT_TRUE(e) << e.error();
    const std::vector<std::string> nodes{
        "A\t1\town\tR1000 R100 I P",
        "A\t2\town\tR1000 C",
        "B\t1\town\tR2000 R1000000 C",
        "B\t2\text\tR0 R2000 R1000000 I P",
    };
    EXPECT_EQ(e->node_table(), nodes);
    const auto table = e->block_table();
    ASSERT_EQ(table.size(), 13u);
    EXPECT_EQ(table[5], "A\tpins [4]");
    EXPECT_EQ(table[6], "B\t0\t[2, 0]\tR { a: 2, b: 0, g: 100.0 }");
    EXPECT_EQ(table[10], "B\t4\t[1, 0]\t[C] Isrc { a: 1, b: 0, i: 0.0 }");
    EXPECT_EQ(table[12], "B\tpins [5]");
}

// A 10 kΩ resistor between local nodes 1 and 2 is listed in both lines as "R10000"; the
// companion's conductance adds nothing, its source adds "C".
TEST(RtToolsDumps, NodeTableLabelsBothEndsOfAResistor) {
    const BlockEngine e = ten_k_engine();
    const std::vector<std::string> expected{"T\t1\town\tR10000 R100 I P", "T\t2\town\tR10000 C"};
    EXPECT_EQ(e.node_table(), expected);
}

// Every element kind has its label; a node no owned entry names is "ext"; the resistance is
// rounded to the nearest whole ohm.
TEST(RtToolsDumps, NodeTableLabelsOfEveryKind) {
    BlockEngine e = ten_k_engine();
    Block& blk = e.blocks[0];
    blk.owned_nodes.pop_back();  // OUT (local 2) no longer owned
    const std::size_t companions_end = blk.mna.elements.size();
    const std::vector<Element> extra{
        R{.a = 2, .b = 0, .g = 1.0 / 4700.4},
        Diode{.a = 2, .k = 0, .vz = std::nullopt},
        DiodeRs{.a = 0, .k = 2},
        Bjt{.c = 2, .b = 1, .e = 0, .lin = std::nullopt},
        Pmos{.d = 1, .g = 2, .s = 0},
        Njfet{.d = 2, .g = 0, .s = 1},
        OpAmp{.p = 1, .m = 0, .o = 2},
        OpAmp2{.p = 1, .m = 0, .x = 2, .o = 2},
        Isrc{.a = 2, .b = 0},
        Noise{.a = 2, .b = 0},
        Noise1f{.a = 0, .b = 2},
        Gyr{.a = 2, .b = 0, .c = 1, .d = 0, .g = 1e-3},
        NlCap{.a = 2, .b = 0},
    };
    blk.mna.elements.insert(blk.mna.elements.end(), extra.begin(), extra.end());
    const auto lines = e.node_table();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "T\t2\text\tR10000 C R4700 D Drs Q M J U U U I N N G NC");
    EXPECT_EQ(lines[0], "T\t1\town\tR10000 R100 I Q M J U U G P");
    // The dumps read the list as it is: the inserted elements follow the port source.
    EXPECT_EQ(e.block_table()[companions_end], "T\t5\t[2, 0]\t" + element_text(extra[0]));
}

// The debug text of an element is cut to its first 60 characters.
TEST(RtToolsDumps, BlockTableCutsLongElementTexts) {
    BlockEngine e = ten_k_engine();
    e.blocks[0].mna.elements.push_back(OpAmp2{.p = 1, .m = 0, .x = 2, .o = 2, .gm = 0.001, .ilim = 0.02, .vmax = 13.0});
    const auto table = e.block_table();
    const std::string full = element_text(e.blocks[0].mna.elements.back());
    ASSERT_GT(full.size(), 60u);
    EXPECT_EQ(table[5], "T\t5\t[1, 0, 2, 2]\t" + full.substr(0, 60));
}

// Kernel names keep ASCII letters and digits of either case; every other character, a
// multi-byte one included, becomes one "_". Blocks without a plan are passed over.
TEST(RtToolsDumps, KernelSourcesNameTheirKernelAfterTheBlock) {
    const Circuit c = chain_board().circuit();
    const std::vector<BlockDesc> descs{desc("in-Stage 2", {"IN", "MID"}), desc("Výstup", {"OUT"}),
                                       desc("C", {"DIV"})};
    auto e = BlockEngine::create(c, params_for({{"VP", 10.0}}), descs, kDt);
    ASSERT_TRUE(e) << e.error();
    e->blocks[2].ws.plan.reset();
    const auto items = e->kernel_sources();
    ASSERT_EQ(items.size(), 2u);
    const std::string names[] = {"lu_in_Stage_2", "lu_V_stup"};
    for (std::size_t k = 0; k < items.size(); ++k) {
        SCOPED_TRACE(k);
        const FixedLu& plan = *e->blocks[k].ws.plan;
        EXPECT_EQ(items[k].block, descs[k].name);
        EXPECT_EQ(items[k].source, plan.emit_kernel_source(names[k]));
        EXPECT_NE(items[k].source.find("bool " + names[k] + "(std::span<double> jm"), std::string::npos);
        EXPECT_EQ(items[k].fingerprint, plan.fingerprint());
        EXPECT_FALSE(items[k].has_kernel);
    }
}

}  // namespace
}  // namespace solver
