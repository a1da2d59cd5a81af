// The front/back board's records and netlists.
#include "solver/board/assembly_ab.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <variant>

#include "solver/board/front_back_store.hpp"
#include "solver/circuit.hpp"
#include "solver/elaborate.hpp"
#include "solver/front_back/front_back_blocks.hpp"
#include "solver/front_back/stage_model.hpp"
#include "solver/netlist.hpp"

namespace solver::board {
namespace {

// Parses netlist text and numbers its nodes; a parse error is reported as a non-fatal failure.
Circuit circuit_of(std::string_view text) {
    auto parsed = parse_netlist(text);
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error());
    return number_nodes(std::move(*parsed));
}

// The base record has no pots, switches or DC-shorted capacitors and exactly two supplies, +12
// then −12, in that order. It carries the board constants checked below and seed 0.
TEST(FrontBackRecords, BaseRecordHoldsTheBoardConstants) {
    const ModelParams p = build_params_12v();
    EXPECT_TRUE(p.pot_positions.empty());
    EXPECT_TRUE(p.switch_states.empty());
    EXPECT_TRUE(p.dc_shorted_caps.empty());
    ASSERT_EQ(p.supplies.size(), 2u);
    EXPECT_EQ(p.supplies[0].second, 12.0);
    EXPECT_EQ(p.supplies[1].second, -12.0);
    EXPECT_TRUE(p.two_stage_opamps);
    EXPECT_TRUE(p.sw_topology);
    EXPECT_EQ(p.opamp_gain, 200000.0);
    EXPECT_EQ(p.jfet_a_vp, -2.8);
    EXPECT_EQ(p.jfet_a_ns, 3.2);
    EXPECT_EQ(p.opamp_slew, 1.3e7);
    EXPECT_EQ(p.diode_rs, 0.66);
    EXPECT_EQ(p.seed, 0u);
}

// Assembly A sets five pots and assembly B six. Both share the base supplies. Each takes the other
// board's net as its extra input: A the back tap, B the front feedback.
TEST(FrontBackRecords, AssembliesSetTheirOwnPotsOnly) {
    const ModelParams a = build_assembly_a();
    const ModelParams b = build_assembly_b();
    EXPECT_EQ(a.pot_positions.size(), 5u);
    EXPECT_EQ(b.pot_positions.size(), 6u);
    EXPECT_EQ(b.pot_positions.at(std::string(fb_stage_pot_1())), 0.148);
    EXPECT_EQ(b.pot_positions.at(std::string(fb_stage_pot_2())), 0.5095);
    EXPECT_EQ(b.switch_states.size(), 3u);
    EXPECT_EQ(a.supplies, b.supplies);
    EXPECT_EQ(a.supplies.size(), 2u);
    EXPECT_EQ(a.extra_inputs, std::vector<std::string>{std::string(fb_back_tap_net())});
    EXPECT_EQ(b.extra_inputs, std::vector<std::string>{std::string(fb_front_feedback_net())});
    EXPECT_EQ(a.input1_net, fb_back_input_1_net());
    EXPECT_EQ(b.input1_net, fb_input_1_net());
}

// A second exclusion must change nothing. The stage output net is appended after B's own extra
// input, and the excluded list matches the stage part list in length, so nothing is added twice.
TEST(FrontBackRecords, StageExclusionIsIdempotentAndEndsWithTheStageOutput) {
    const ModelParams once = exclude_stage_parts(build_assembly_b());
    const ModelParams twice = exclude_stage_parts(once);
    EXPECT_EQ(once.excluded_components, twice.excluded_components);
    EXPECT_EQ(once.extra_inputs, twice.extra_inputs);
    ASSERT_EQ(once.extra_inputs.size(), 2u);
    EXPECT_EQ(once.extra_inputs[0], fb_front_feedback_net());
    EXPECT_EQ(once.extra_inputs[1], fb_stage_output_net());
    EXPECT_EQ(once.excluded_components.size(), fb_stage_parts().size());
}

// Each record must elaborate for both values of the transient flag: front with B, front with B and
// the stage excluded, and back with A.
TEST(FrontBackRecords, BothNetlistsElaborateWithTheirRecords) {
    const Circuit front = circuit_of(fb_front_netlist());
    const Circuit back = circuit_of(fb_back_netlist());
    for (bool transient : {false, true}) {
        auto f = elaborate(front, build_assembly_b(), transient);
        EXPECT_TRUE(f.has_value()) << (f ? "" : f.error());
        auto s = elaborate(front, exclude_stage_parts(build_assembly_b()), transient);
        EXPECT_TRUE(s.has_value()) << (s ? "" : s.error());
        auto b = elaborate(back, build_assembly_a(), transient);
        EXPECT_TRUE(b.has_value()) << (b ? "" : b.error());
    }
    // The model's nodes exist.
    for (std::string_view net : {fb_front_out_net(), fb_front_tap_net(), fb_stage_in_1_net(), fb_stage_in_2_net(),
                                 fb_monitor_net(), fb_stage_output_net(), fb_front_feedback_net()}) {
        // The nets the stage model reads and writes must exist as numbered nodes of the front
        // circuit.
        EXPECT_TRUE(front.nodes.contains(std::string(net))) << net;
    }
    EXPECT_TRUE(back.nodes.contains(std::string(fb_back_tap_net())));
}

TEST(FrontBackRecords, SevenBlockFrontHoldsNoStageInternalNet) {
    auto netlist = parse_netlist(fb_front_netlist());
    ASSERT_TRUE(netlist.has_value());
    // Nets touched by the stage's parts, less its two inputs, its output, supplies and ground.
    std::set<std::string> internal;
    // A pin key's reference is the text before its first '.'. Every net any stage part touches is
    // collected.
    for (const auto& [pin, net] : netlist->pin_to_net) {
        const std::string ref = pin.substr(0, pin.find('.'));
        const auto parts = fb_stage_parts();
        if (std::find(parts.begin(), parts.end(), ref) != parts.end()) internal.insert(net);
    }
    for (std::string_view keep : {fb_stage_in_1_net(), fb_stage_in_2_net(), fb_stage_output_net(), fb_supply_1_net(),
                                  fb_supply_2_net(), std::string_view("GND")}) {
        // Removing the stage's boundary nets leaves only nets private to the stage.
        internal.erase(std::string(keep));
    }
    // At least ten private nets must remain, so the checks below cover a real interior.
    EXPECT_GE(internal.size(), 10u);
    // The inner nodes of U3 pins 1 and 7 are stage-internal too, though no netlist pin names them.
    internal.insert(format_opamp_node("U3", "1"));
    internal.insert(format_opamp_node("U3", "7"));
    bool output_in_block = false;
    // No block may carry an internal net, and some block must carry the stage output.
    for (const BlockDesc& block : fb_front_blocks_7()) {
        for (std::string_view net : block.nets) {
            EXPECT_FALSE(internal.contains(std::string(net))) << net << " in " << block.name;
            output_in_block = output_in_block || net == fb_stage_output_net();
        }
    }
    EXPECT_TRUE(output_in_block);
    // No part the stage build keeps touches a stage-internal net.
    for (const auto& [pin, net] : netlist->pin_to_net) {
        // Same reference split as above.
        const std::string ref = pin.substr(0, pin.find('.'));
        const auto parts = fb_stage_parts();
        if (std::find(parts.begin(), parts.end(), ref) == parts.end()) {
            // Any pin of a part outside the stage that lands on an internal net would tie the kept
            // circuit to the excluded stage.
            EXPECT_FALSE(internal.contains(net)) << pin;
        }
    }
    // The block sets have their sizes, loads and slow blocks.
    EXPECT_EQ(fb_front_blocks_7().size(), 7u);
    // Block 3 drives one load in the seven-block set and two in the nine-block set; blocks 6 and 7
    // of the nine-block set are slow.
    EXPECT_EQ(fb_front_blocks_7()[3].loads.size(), 1u);
    EXPECT_EQ(fb_front_blocks_9().size(), 9u);
    EXPECT_EQ(fb_front_blocks_9()[3].loads.size(), 2u);
    EXPECT_TRUE(fb_front_blocks_9()[6].slow && fb_front_blocks_9()[7].slow);
    EXPECT_EQ(fb_back_blocks_5().size(), 5u);
}

// The stage model, built from the same record at 96 kHz, must carry the exact offsets the
// elaborator gives the two U3 units.
TEST(FrontBackRecords, StageOffsetsAreTheElaboratedOpAmpOffsets) {
    const Circuit front = circuit_of(fb_front_netlist());
    const ModelParams p = build_assembly_b();
    auto e = elaborate(front, p, true);
    ASSERT_TRUE(e.has_value());
    auto stage = front_back::StageModel::create(1.0 / 96000, p);
    ASSERT_TRUE(stage.has_value());
    // The two stage op-amps are the units whose inner nodes carry the offset names' pins.
    const Node x1 = front.nodes.at(format_opamp_node("U3", "1"));
    const Node x7 = front.nodes.at(format_opamp_node("U3", "7"));
    // Counts the OpAmp2 elements whose inner node matches a U3 pin-1 or pin-7 node; two matches
    // are required.
    int found = 0;
    for (const Element& el : e->elements) {
        if (const auto* op = std::get_if<OpAmp2>(&el)) {
            if (op->x == x1) {
                EXPECT_EQ(op->voff, stage->offset1);
                ++found;
            }
            if (op->x == x7) {
                EXPECT_EQ(op->voff, stage->offset2);
                ++found;
            }
        }
    }
    EXPECT_EQ(found, 2);
    // A nonzero offset keeps the equality checks from passing as 0 == 0.
    EXPECT_NE(stage->offset1, 0.0);
}

}  // namespace
}  // namespace solver::board
