// The fast board as the hidden store holds it: every name matches the stored netlist, the
// stage list is exactly the parts on the stage's nets, and the descriptor set is as designed.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "fast_board_fixture.hpp"
#include "solver/board/part_names.hpp"
#include "solver/board/skryte.hpp"
#include "solver/value/rkm_value.hpp"

namespace solver::rt_fast {
namespace {

using test::fast_board;
using test::fast_circuit;
using test::fast_netlist;

bool is_net(std::string_view name) { return fast_circuit().nodes.contains(std::string(name)); }

// Nets of each component reference, from the stored netlist.
std::map<std::string, std::set<std::string>> nets_by_ref() {
    std::map<std::string, std::set<std::string>> out;
    for (const auto& [key, net] : fast_netlist().pin_to_net) out[key.substr(0, key.rfind('.'))].insert(net);
    return out;
}

TEST(FastBoardStore, RoleNetsAndStageNodesAreNetsOfTheBoard) {
    const FastBoard& b = fast_board();
    // Parts to ground carry "0" as their second net; op-amp and supply lookups name one net.
    const std::set<std::size_t> to_ground{kRGround, kRNegB, kCClip, kRClipGround, kRHalf};
    const std::set<std::size_t> one_net{kVOffIn, kVOffShift, kVOffSum, kVSupplyB, kVSupplyA, kVSwing};
    for (std::size_t k = 0; k < kRoleCount; ++k) {
        EXPECT_TRUE(is_net(b.roles[k].first)) << k << ": " << b.roles[k].first;
        if (to_ground.contains(k)) {
            EXPECT_EQ(b.roles[k].second, "0") << k;
        } else if (one_net.contains(k)) {
            EXPECT_TRUE(b.roles[k].second.empty()) << k;
        } else {
            EXPECT_TRUE(is_net(b.roles[k].second)) << k << ": " << b.roles[k].second;
        }
    }
    for (std::string_view node : b.nodes) EXPECT_TRUE(is_net(node)) << node;
    EXPECT_EQ(b.nodes[kNodeIn], b.roles[kRInNeg].first);  // the stage input feeds both input branches
    EXPECT_EQ(b.nodes[kNodeClip], b.roles[kCClip].first);
    EXPECT_EQ(b.nodes[kNodeRect], b.roles[kVOffIn].first);
}

TEST(FastBoardStore, StageListIsExactlyThePartsOnTheStagesNets) {
    const FastBoard& b = fast_board();
    std::set<std::string> stage_nets;
    for (std::size_t i = 4; i < 7; ++i) {
        for (std::string_view net : b.blocks[i].nets) stage_nets.emplace(net);
    }
    std::set<std::string> stage_parts;
    for (std::string_view ref : board::split_names(b.stage_parts)) stage_parts.emplace(ref);
    EXPECT_EQ(stage_parts.size(), 31u);
    const auto by_ref = nets_by_ref();
    for (const std::string& ref : stage_parts) EXPECT_TRUE(by_ref.contains(ref)) << ref;
    for (const auto& [ref, nets] : by_ref) {
        bool on_stage = false;
        for (const std::string& net : nets) on_stage = on_stage || stage_nets.contains(net);
        // The engine of blocks 1–4 sees no element on the stage's nets.
        EXPECT_EQ(on_stage, stage_parts.contains(ref)) << ref;
    }
}

TEST(FastBoardStore, PrewarpCapacitorsHaveTheirNominalValues) {
    const auto netlist = fast_netlist();
    std::set<std::string_view> seen;
    for (const auto& [name, nominal] : fast_board().prewarp) {
        EXPECT_TRUE(seen.insert(name).second) << name;
        bool found = false;
        for (const NetlistComponent& c : netlist.components) {
            if (c.ref != name) continue;
            found = true;
            EXPECT_EQ(c.part, board::kPartCapacitor) << name;
            const auto value = parse_capacitance(c.value);
            ASSERT_TRUE(value) << name;
            EXPECT_NEAR(*value, nominal, 1e-12 * nominal) << name;
        }
        EXPECT_TRUE(found) << name;
    }
}

TEST(FastBoardStore, SevenBlocksWithTheirLoads) {
    const auto blocks = test::fast_blocks();
    ASSERT_EQ(blocks.size(), 7u);
    EXPECT_EQ(fast_board().blocks.data(), blocks.data());  // the record borrows the stored set
    std::set<std::string_view> names, nets;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_TRUE(names.insert(blocks[i].name).second) << blocks[i].name;
        EXPECT_EQ(blocks[i].slow, i >= 4) << i;
        EXPECT_FALSE(blocks[i].nets.empty()) << i;
        for (std::string_view net : blocks[i].nets) {
            EXPECT_TRUE(is_net(net)) << net;
            EXPECT_TRUE(nets.insert(net).second) << net << " in two blocks";
        }
        if (i != 2 && i != 5) {
            EXPECT_TRUE(blocks[i].loads.empty()) << i;
        }
    }
    ASSERT_EQ(blocks[2].loads.size(), 2u);
    EXPECT_EQ(blocks[2].loads[0].value, 47000.0);
    EXPECT_EQ(blocks[2].loads[0].target, fast_board().nodes[kNodeOut]);  // block 3 reads the stage output
    EXPECT_EQ(blocks[2].loads[1].value, 15400.0);
    EXPECT_TRUE(blocks[2].loads[1].target.empty());
    ASSERT_EQ(blocks[5].loads.size(), 1u);
    EXPECT_EQ(blocks[5].loads[0].value, 10000.0);
    EXPECT_EQ(blocks[5].loads[0].name, fast_board().nodes[kNodeSum]);
    for (const BlockLoad& load : blocks[2].loads) EXPECT_TRUE(is_net(load.name)) << load.name;
}

}  // namespace
}  // namespace solver::rt_fast
