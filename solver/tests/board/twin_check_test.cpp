// Board check of the twin: counts, texts shared with the equalizer board, the
// membership rule of its variants and its descriptor sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "rkm_text.hpp"
#include "solver/board/block_descriptors.hpp"
#include "solver/board/board_store.hpp"
#include "solver/board/m12.hpp"
#include "solver/board/part_names.hpp"
#include "solver/board/twin_store.hpp"
#include "solver/circuit.hpp"
#include "solver/fnv.hpp"
#include "solver/part_table.hpp"

namespace solver::board {
namespace {

using Names = std::set<std::string, std::less<>>;

const Circuit& twin_circuit() {
    // The twin netlist is parsed and numbered once, in a function-local static, and later calls
    // reuse it. A parse failure aborts, because this runs outside any test body.
    static const Circuit circuit = [] {
        auto parsed = parse_netlist(twin_netlist_text());
        if (!parsed) std::abort();
        return number_nodes(std::move(*parsed));
    }();
    return circuit;
}

// A linear search of the twin's netlist by reference; returns nullptr when none matches.
const NetlistComponent* component(std::string_view ref) {
    for (const auto& c : twin_circuit().netlist.components) {
        if (c.ref == ref) return &c;
    }
    return nullptr;
}

std::optional<PartClass> class_of(std::string_view ref) {
    const auto* c = component(ref);
    if (!c) return std::nullopt;
    const auto part = find_part(fnv1a64(c->part));
    return part ? std::optional(part->cls) : std::nullopt;
}

// Collects the nets of every pin key that starts with "ref.". The dot stops "R1" from matching
// "R10" pins. Two pins on one net add that net twice.
std::vector<std::string> nets_of(std::string_view ref) {
    std::vector<std::string> nets;
    const std::string prefix = std::string(ref) + ".";
    for (const auto& [key, net] : twin_circuit().netlist.pin_to_net) {
        if (key.starts_with(prefix)) nets.push_back(net);
    }
    return nets;
}

// The components of variant v are those not in twin_variant_components(v). That list is searched
// with binary_search, so it must be sorted.
Names members(std::uint8_t v) {
    const auto out = twin_variant_components(v);
    Names kept;
    for (const auto& c : twin_circuit().netlist.components) {
        if (!std::binary_search(out.begin(), out.end(), c.ref)) kept.insert(c.ref);
    }
    return kept;
}

// The union of the nets of every block in the variant's descriptor set.
Names variant_nets(std::uint8_t v) {
    Names nets;
    for (const BlockDesc& b : block_descriptors_twin(v)) nets.insert(b.nets.begin(), b.nets.end());
    return nets;
}

TEST(TwinCheck, NetlistParsesAndEveryPartIsKnown) {
    // Parses again rather than calling twin_circuit(), so that a failed parse is reported with its
    // error instead of aborting.
    auto parsed = parse_netlist(twin_netlist_text());
    ASSERT_TRUE(parsed) << parsed.error();
    for (const auto& c : parsed->components) {
        const auto part = find_part(fnv1a64(c.part));
        ASSERT_TRUE(part) << c.ref << ": part " << c.part;
        if (part->cls == PartClass::Resistor || part->cls == PartClass::Capacitor ||
            part->cls == PartClass::Potentiometer) {
            EXPECT_TRUE(test_tools::rkm_value(c.value)) << c.ref << ": value " << c.value;
        }
    }
}

TEST(TwinCheck, CountsAndSharedTexts) {
    EXPECT_EQ(twin_band_pot_names().size(), kTwinBandCount);
    EXPECT_EQ(twin_band_capacitor_names().size(), kTwinCapacitorCount);
    EXPECT_EQ(twin_eq_switch_name(), eq_switch_name()) << "the twin's EQ switch is the board's text";
    EXPECT_EQ(twin_master_blocks().size(), 3u);
    EXPECT_EQ(twin_master_blocks()[0].name, input_block_name());
    EXPECT_EQ(twin_master_blocks()[1].name, network_block_name());
    EXPECT_EQ(twin_master_blocks()[2].name, output_block_name());
    const auto& nets = twin_circuit().netlist.nets;
    for (std::string_view net : {input_net_name(), second_input_net_name(), positive_supply_net_name(),
                                 negative_supply_net_name(), third_common_net_name(), twin_network_input_net_name(),
                                 twin_output_input_net_name(), twin_alt_termination_net()}) {
        EXPECT_TRUE(nets.contains(std::string(net))) << net;
    }
    for (std::string_view pot : twin_band_pot_names()) {
        EXPECT_EQ(component(pot)->part, kPartFader) << pot;
        // Compares the optional parse result with 47000.0; an unparsable value gives an empty
        // optional and fails.
        EXPECT_EQ(test_tools::rkm_value(component(pot)->value), 47000.0) << pot;
    }
    EXPECT_EQ(class_of(twin_level_pot_name()), PartClass::Potentiometer);
    EXPECT_EQ(test_tools::rkm_value(component(twin_level_pot_name())->value), 47000.0);
    EXPECT_EQ(class_of(twin_eq_switch_name()), PartClass::SwitchChangeover);
    for (std::size_t k = 0; k < kTwinCapacitorCount; ++k) {
        const std::string_view cap = twin_band_capacitor_names()[k];
        ASSERT_EQ(class_of(cap), PartClass::Capacitor) << cap;
        // The netlist value must match kTwinCapNominal at the same index within 1e-12 relative.
        EXPECT_NEAR(*test_tools::rkm_value(component(cap)->value) / kTwinCapNominal[k], 1.0, 1e-12) << cap;
    }
    for (auto list : {twin_ideal_opamp_names(), twin_follower_names(), params_3k_pot_names(), twin_alt_left_out_1(),
                      twin_alt_left_out_2(), twin_alt_follower_names()}) {
        for (std::string_view ref : list) EXPECT_TRUE(component(ref)) << ref << " is no component of the twin";
    }
    EXPECT_EQ(params_3k_pot_names().size(), 5u);
}

// The network block carries one 30000 load named after the output stage's input net, with an empty
// target. Variant 0 is the input block, and variant 1 adds the network input and second input nets
// ahead of the network block's nets. Variants 2 and 7 give the output block, with its own two nets
// first.
TEST(TwinCheck, DescriptorSets) {
    const auto master = twin_master_blocks();
    for (const BlockDesc& b : master) EXPECT_FALSE(b.slow) << b.name;
    ASSERT_EQ(master[1].loads.size(), 1u);
    EXPECT_EQ(master[1].loads[0].name, twin_output_input_net_name());
    EXPECT_EQ(master[1].loads[0].value, 30000.0);
    EXPECT_TRUE(master[1].loads[0].target.empty());

    const auto v0 = block_descriptors_twin(0);
    ASSERT_EQ(v0.size(), 1u);
    EXPECT_EQ(v0[0].name, master[0].name);
    EXPECT_EQ(v0[0].nets, master[0].nets);

    const auto v1 = block_descriptors_twin(1);
    ASSERT_EQ(v1.size(), 1u);
    std::vector<std::string_view> want{twin_network_input_net_name(), second_input_net_name()};
    want.insert(want.end(), master[1].nets.begin(), master[1].nets.end());
    // The vectors are compared in order, so the two leading nets must come before the master
    // block's nets.
    EXPECT_EQ(v1[0].nets, want);
    ASSERT_EQ(v1[0].loads.size(), 1u);
    EXPECT_EQ(v1[0].loads[0].value, 30000.0);

    for (const std::uint8_t v : {std::uint8_t{2}, std::uint8_t{7}}) {
        const auto v2 = block_descriptors_twin(v);
        ASSERT_EQ(v2.size(), 1u) << "the twin's output set is one block";
        EXPECT_FALSE(v2[0].slow) << "the twin's output stage has no slow block";
        EXPECT_EQ(v2[0].name, output_block_name());
        want = {twin_output_input_net_name(), second_input_net_name()};
        want.insert(want.end(), master[2].nets.begin(), master[2].nets.end());
        EXPECT_EQ(v2[0].nets, want);
    }
}

// Every master block net must be a node of the twin and appear in exactly one master block. Every
// node that is not a common net must belong to one.
TEST(TwinCheck, NoNetInTwoMasterBlocksAndEveryNetIsANode) {
    std::map<std::string_view, int> count;
    for (const BlockDesc& b : twin_master_blocks()) {
        for (std::string_view net : b.nets) {
            ++count[net];
            EXPECT_TRUE(twin_circuit().nodes.contains(std::string(net))) << net << " is no node of the twin";
        }
    }
    for (const auto& [net, n] : count) EXPECT_EQ(n, 1) << net;
    for (const auto& [name, node] : twin_circuit().nodes) {
        const bool common = std::ranges::find(common_nets(), name) != common_nets().end();
        if (!common) {
            // operator[] inserts 0 for a node no block lists, so that node fails the check instead
            // of being skipped.
            EXPECT_EQ(count[name], 1) << "node " << name << " belongs to no master block";
        }
    }
}

// For variants 0 to 2, each member component may touch only its variant's nets or common nets.
// Every component must belong to at least one variant, and one shared by several may touch common
// nets alone.
TEST(TwinCheck, VariantMembership) {
    const Names commons(common_nets().begin(), common_nets().end());
    std::map<std::string, int> variants_of;
    for (std::uint8_t v = 0; v < 3; ++v) {
        const Names nets = variant_nets(v);
        for (const std::string& ref : members(v)) {
            ++variants_of[ref];
            for (const std::string& net : nets_of(ref)) {
                EXPECT_TRUE(nets.contains(net) || commons.contains(net))
                    << "variant " << int(v) << ": " << ref << " touches " << net;
            }
        }
    }
    for (const auto& c : twin_circuit().netlist.components) {
        // A component never counted reads as 0 through operator[].
        const int n = variants_of[c.ref];
        EXPECT_GE(n, 1) << c.ref << " belongs to no variant";
        if (n > 1) {
            for (const std::string& net : nets_of(c.ref)) EXPECT_TRUE(commons.contains(net)) << c.ref;
        }
    }
    EXPECT_TRUE(members(1).contains(std::string(twin_eq_switch_name())));
    EXPECT_TRUE(members(2).contains(std::string(twin_level_pot_name())));
    for (std::string_view pot : twin_band_pot_names()) EXPECT_TRUE(members(1).contains(std::string(pot)));
}

}  // namespace
}  // namespace solver::board
