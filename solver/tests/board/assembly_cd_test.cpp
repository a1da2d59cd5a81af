// Assemblies C and D of the inductor board: records and the board data they name.
#include <gtest/gtest.h>

#include <algorithm>

#include "other_boards.hpp"
#include "solver/board/assembly_cd.hpp"
#include "solver/board/inductor_store.hpp"
#include "solver/fnv.hpp"
#include "solver/part_table.hpp"

namespace solver::board {
namespace {

using test_tools::inductor_board_circuit;

// Finds the reference in the inductor board netlist and returns the class of its part, looked up
// by the FNV-1a hash of the part name; the result is nullopt when either lookup fails.
std::optional<PartClass> class_of(std::string_view ref) {
    for (const auto& c : inductor_board_circuit().netlist.components) {
        if (c.ref == ref) {
            const auto part = find_part(fnv1a64(c.part));
            return part ? std::optional(part->cls) : std::nullopt;
        }
    }
    return std::nullopt;
}

TEST(AssemblyC, Record) {
    const ModelParams p = build_assembly_c();
    EXPECT_TRUE(p.supplies.empty());
    EXPECT_FALSE(p.supplies_on);
    EXPECT_TRUE(p.dc_shorted_caps.empty());
    EXPECT_EQ(p.input1_net, inductor_input_net());
    EXPECT_EQ(p.input2_net, "GND");
    EXPECT_EQ(p.opamp_gain, 200000.0);
    EXPECT_EQ(p.rail_voltage, 12.0);
    EXPECT_EQ(p.diode_rs, 0.66);
    EXPECT_TRUE(p.sw_topology);
    EXPECT_EQ(p.seed, 0u);
    // Both lists at 1.0, then the seven pots in order (a pot of both takes the later value).
    std::unordered_map<std::string, double> want;
    for (auto list : {inductor_pot_list_1(), inductor_pot_list_2()}) {
        for (std::string_view pot : list) want[std::string(pot)] = 1.0;
    }
    const auto seven = inductor_seven_pots();
    ASSERT_EQ(seven.size(), 7u);
    const double positions[7] = {1.0, 0.5, 1.0, 0.5, 0.5, 0.1975, 0.5};
    for (std::size_t i = 0; i < 7; ++i) want[std::string(seven[i])] = positions[i];
    // Comparing the whole map also checks that the record holds no pot outside these lists.
    EXPECT_EQ(p.pot_positions, want);
    EXPECT_EQ(p.switch_states.size(), 1u);
    EXPECT_TRUE(p.switch_states.at(std::string(inductor_switch_name())));
    ASSERT_EQ(inductor_terminated_refs().size(), 4u);
    std::vector<std::string> terms;
    // Each terminated inductor gets one extra input named after it with the suffix _e, in list
    // order, each with a resistance of 25.
    for (std::string_view ref : inductor_terminated_refs()) terms.push_back(std::string(ref) + "_e");
    EXPECT_EQ(p.extra_inputs, terms);
    EXPECT_EQ(p.extra_input_resistances, (std::vector<double>{25.0, 25.0, 25.0, 25.0}));
    EXPECT_TRUE(p.excluded_components.empty());

    // Assembly D keeps C's extra inputs and pot positions and differs in leaving out the listed
    // refs, in the same order.
    const ModelParams d = build_assembly_d();
    EXPECT_EQ(d.excluded_components,
              std::vector<std::string>(inductor_left_out_refs().begin(), inductor_left_out_refs().end()));
    EXPECT_EQ(d.extra_inputs, p.extra_inputs);
    EXPECT_EQ(d.pot_positions, p.pot_positions);
}

TEST(InductorBoardCheck, NamesAndParts) {
    const Circuit& c = inductor_board_circuit();
    for (const auto& comp : c.netlist.components) EXPECT_TRUE(find_part(fnv1a64(comp.part))) << comp.ref;
    // Each terminated ref must be a winding-resistance inductor of the second class, with its _e
    // node present in the circuit.
    for (std::string_view ref : inductor_terminated_refs()) {
        EXPECT_EQ(class_of(ref), PartClass::InductorRs2) << ref;
        EXPECT_TRUE(c.nodes.contains(std::string(ref) + "_e")) << ref;
        EXPECT_EQ(c.netlist.pin_to_net.at(std::string(ref) + ".2"), "GND")
            << ref << ": with pin 2 at ground the termination stands exactly where the winding resistor was";
    }
    // The m part must be of the first inductor class and must bring its _m node and its named net.
    EXPECT_EQ(class_of(m_part_ref_name()), PartClass::InductorRs1);
    EXPECT_TRUE(c.nodes.contains(std::string(m_part_ref_name()) + "_m"));
    EXPECT_TRUE(c.nodes.contains(std::string(m_part_net_name())));
    EXPECT_TRUE(c.nodes.contains(std::string(inductor_input_net())));
    EXPECT_TRUE(c.nodes.contains(std::string(inductor_output_net())));
    int modules = 0;
    // A true comparison adds 1, so this counts the op-amp modules on the board, which must number
    // three.
    for (const auto& comp : c.netlist.components) modules += class_of(comp.ref) == PartClass::OpAmpModule;
    EXPECT_EQ(modules, 3);
    for (auto list : {inductor_pot_list_1(), inductor_pot_list_2(), inductor_seven_pots()}) {
        for (std::string_view pot : list) EXPECT_EQ(class_of(pot), PartClass::Potentiometer) << pot;
    }
    // Each left-out ref must still be a component with a known part.
    for (std::string_view ref : inductor_left_out_refs()) EXPECT_TRUE(class_of(ref)) << ref;
    EXPECT_EQ(class_of(inductor_switch_name()), PartClass::SwitchChangeover);
}

}  // namespace
}  // namespace solver::board
