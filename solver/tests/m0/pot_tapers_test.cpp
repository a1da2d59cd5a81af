// Pot laws of other boards and the part lookup on an inductor board.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../board/other_boards.hpp"
#include "../rt_blocks/engine_fixtures.hpp"
#include "solver/board/assembly_cd.hpp"
#include "solver/board/inductor_store.hpp"
#include "solver/board/path_block.hpp"
#include "solver/m0/pot_tapers.hpp"

namespace solver::m0 {
namespace {

TEST(LogTaper, EndsMidpointAndClamping) {
    struct Case {
        double x, expected, tol;
    };
    const Case cases[] = {{0.0, 0.0, 0.0}, {1.0, 1.0, 0.0}, {0.5, 0.05324, 5e-6}, {-1.0, 0.0, 0.0}, {2.0, 1.0, 0.0}};
    for (const Case& c : cases) EXPECT_NEAR(log_taper(c.x), c.expected, c.tol) << c.x;
    // 50 dB between the top and the foot of the law: 0.75 is 10^(-0.625) of the way up, less the floor.
    const double floor = std::pow(10.0, -2.5);
    EXPECT_NEAR(log_taper(0.75), (std::pow(10.0, -0.625) - floor) / (1.0 - floor), 1e-15);
}

TEST(EndResistanceTaper, ThirtyFiveOhmsAtEachEnd) {
    EXPECT_EQ(end_resistance_taper(0.5, 47000.0).wiper, 0.5);
    EXPECT_DOUBLE_EQ(end_resistance_taper(0.0, 47000.0).wiper, 35.0 / 47000.0);
    EXPECT_DOUBLE_EQ(end_resistance_taper(1.0, 47000.0).wiper, 1.0 - 35.0 / 47000.0);
    EXPECT_DOUBLE_EQ(end_resistance_taper(0.3, 47000.0).end, 70.0 / 47000.0);
    EXPECT_DOUBLE_EQ(end_resistance_taper(-3.0, 1000.0).wiper, 0.035);  // clamped below
    EXPECT_DOUBLE_EQ(end_resistance_taper(7.0, 1000.0).wiper, 0.965);   // clamped above
}

TEST(EndResistanceTaper, PotOfSeventyOhmsOrLessIsAllEnds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double ohms : {70.0, 35.0, 0.0, -100.0, nan}) {
        const EndTaper t = end_resistance_taper(0.9, ohms);
        EXPECT_EQ(t.wiper, 0.5) << ohms;
        EXPECT_EQ(t.end, 1.0) << ohms;
    }
    // Continuous at the limit from above.
    EXPECT_NEAR(end_resistance_taper(0.9, 70.0 + 1e-9).wiper, 0.5, 1e-9);
}

// IN –R1– A –L1 (series resistor on pin 1)– GND: the inductor's inner node "L1_m".
testing::FixtureBoard inductor_board() {
    testing::FixtureBoard b;
    b.comp("R1", "1k", board::kPartResistor, {{"1", "IN"}, {"2", "A"}})
        .comp("L1", "100mH", board::kPartInductorRs1, {{"1", "A"}, {"2", "GND"}})
        .net("AUX");
    return b;
}

TEST(PartTerminals, NodesOfNetAndInnerNodeWithResistance) {
    const Circuit c = inductor_board().circuit();
    ModelParams p = engine_test::params_for();
    const auto e = BlockEngine::create(c, p, std::vector{engine_test::desc("B", {"IN", "A", "L1_m", "L1_xl"})},
                                       engine_test::kDt);
    ASSERT_TRUE(e) << e.error();

    auto t = m_part_terminals(*e, p, "A", "L1");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->net_node, c.nodes.at("A"));
    EXPECT_EQ(t->part_node, c.nodes.at("L1_m"));
    EXPECT_EQ(t->ohms, 5.0);  // no override

    p.value_overrides["L1"] = 33.0;
    t = m_part_terminals(*e, p, "A", "L1");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->ohms, 33.0);

    EXPECT_FALSE(m_part_terminals(*e, p, "NOWHERE", "L1"));
    EXPECT_FALSE(m_part_terminals(*e, p, "A", "R1"));  // a resistor has no inner node
}

// The inductor board names the output choke and its net: the choke's inner node lies
// between its winding resistor and the inductance, the net on the inductance's side.
TEST(PartTerminals, OutputChokeOfTheInductorBoard) {
    const Circuit& c = board::test_tools::inductor_board_circuit();
    const std::string net(board::m_part_net_name());
    const std::string part(board::m_part_ref_name());
    for (const auto& [name, record] :
         {std::pair{"C", board::build_assembly_c()}, std::pair{"D", board::build_assembly_d()}}) {
        const auto blocks = board::build_path_block(c, record);
        ASSERT_TRUE(blocks) << blocks.error();
        const auto e = BlockEngine::create(c, record, *blocks, 1.0 / 96000.0);
        ASSERT_TRUE(e) << name << ": " << e.error();

        auto t = m_part_terminals(*e, record);
        ASSERT_TRUE(t) << name;
        EXPECT_EQ(t->net_node, c.nodes.at(net)) << name;
        EXPECT_EQ(t->part_node, c.nodes.at(part + "_m")) << name;
        EXPECT_NE(t->net_node, t->part_node) << name;
        EXPECT_EQ(t->ohms, 5.0) << name;  // the assemblies override no resistance of the choke

        // A resistance given for the choke in the record is the one returned.
        ModelParams changed = record.clone();
        changed.value_overrides[part] = 12.5;
        t = m_part_terminals(*e, changed);
        ASSERT_TRUE(t) << name;
        EXPECT_EQ(t->ohms, 12.5) << name;
    }
}

// A board engine that knows neither the net nor the inner node: absent, not an error.
TEST(PartTerminals, AbsentOnABoardWithoutTheNamedPart) {
    const Circuit c = inductor_board().circuit();
    const ModelParams p = engine_test::params_for();
    const auto e = BlockEngine::create(c, p, std::vector{engine_test::desc("B", {"IN", "A", "L1_m", "L1_xl"})},
                                       engine_test::kDt);
    ASSERT_TRUE(e) << e.error();
    EXPECT_FALSE(m_part_terminals(*e, p));
}

}  // namespace
}  // namespace solver::m0
