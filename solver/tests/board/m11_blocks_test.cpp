// Variant membership and descriptor-set selection.
#include <gtest/gtest.h>

#include "solver/board/block_descriptors.hpp"
#include "solver/board/board_store.hpp"

namespace solver::board {
namespace {

// A small netlist: a decoupling cap on common nets only, a resistor in the set,
// one leaving it, a part without connected pins, and pin names with dots.
constexpr std::string_view kFixture = R"((export
  (components
    (comp (ref C9) (value 100n) (libsource (part C)))
    (comp (ref R2) (value 1k) (libsource (part R)))
    (comp (ref R1) (value 1k) (libsource (part R)))
    (comp (ref U7) (value X) (libsource (part TL072)))
    (comp (ref X.1) (value 1k) (libsource (part R))))
  (nets
    (net (name GND) (node (ref C9) (pin 2)) (node (ref R1) (pin 2)))
    (net (name +15V) (node (ref C9) (pin 1)))
    (net (name /A) (node (ref R1) (pin 1)) (node (ref R2) (pin 1)) (node (ref X.1) (pin 1)))
    (net (name /B) (node (ref R2) (pin 2)) (node (ref X.1) (pin 2))))))";

// A component stays in the set only when it has at least one connected pin and every pin lies on a
// listed net. Set entries omit the netlist's leading '/', as A and B matching /A and /B show. The
// result is sorted by ref, and a listed net the netlist lacks (-15V) changes nothing.
TEST(M11Blocks, MembershipRule) {
    const auto netlist = parse_netlist(kFixture);
    ASSERT_TRUE(netlist) << netlist.error();
    struct Case {
        NetSet nets;
        std::vector<std::string> left_out;
    };
    const Case cases[] = {
        // Only the common nets: the decoupling cap belongs; R1 touches A; U7 has no pins.
        {{"GND", "+15V", "-15V"}, {"R1", "R2", "U7", "X.1"}},
        {{"GND", "+15V", "-15V", "A"}, {"R2", "U7", "X.1"}},
        // X.1's pin keys are "X.1.1" and "X.1.2": the reference is the text before the last dot.
        {{"GND", "+15V", "-15V", "A", "B"}, {"U7"}},
    };
    // The vectors are compared whole, so both the order and the contents of the returned refs must
    // match.
    for (const Case& c : cases) EXPECT_EQ(components_outside(*netlist, c.nets), c.left_out);
}

// Any variant index of 2 or above returns the very same storage as index 2, shown by equal data
// pointers, so an out-of-range index selects the output-stage set rather than failing; the
// component lists behave the same way.
TEST(M11Blocks, SetSelection) {
    EXPECT_EQ(block_descriptors(0).size(), 1u);
    EXPECT_EQ(block_descriptors(1).size(), 1u);
    EXPECT_EQ(block_descriptors(2).size(), 2u);
    EXPECT_EQ(block_descriptors(3).data(), block_descriptors(2).data());
    EXPECT_EQ(block_descriptors(255).data(), block_descriptors(2).data());
    EXPECT_EQ(m11_variant_components(7).data(), m11_variant_components(2).data());
}

// The master has four blocks and only the last is slow. Variant 0 copies the first master block
// unchanged. Variants 1 and 2 put their driven node (en or sw) and the second input net ahead of
// the master's nets, which follow in master order.
TEST(M11Blocks, SetsFollowTheMasterSet) {
    const auto master = m11_master_blocks();
    ASSERT_EQ(master.size(), 4u);
    EXPECT_FALSE(master[0].slow || master[1].slow || master[2].slow);
    EXPECT_TRUE(master[3].slow);
    for (const BlockDesc& block : master) EXPECT_FALSE(block.theta.has_value());

    const BlockDesc& input = block_descriptors(0)[0];
    EXPECT_EQ(input.name, master[0].name);
    EXPECT_EQ(input.nets, master[0].nets);
    EXPECT_TRUE(input.loads.empty());

    const BlockDesc& network = block_descriptors(1)[0];
    EXPECT_EQ(network.name, master[1].name);
    ASSERT_GE(network.nets.size(), 2u);
    EXPECT_EQ(network.nets[0], en_node_name());
    EXPECT_EQ(network.nets[1], second_input_net_name());
    EXPECT_TRUE(std::equal(network.nets.begin() + 2, network.nets.end(), master[1].nets.begin(), master[1].nets.end()));
    ASSERT_EQ(network.loads.size(), 1u);
    EXPECT_EQ(network.loads[0].name, sw_node_name());
    // The network block carries a single 30 kΩ load named after sw with an empty target.
    EXPECT_EQ(network.loads[0].value, 30000.0);
    EXPECT_TRUE(network.loads[0].target.empty());
    EXPECT_FALSE(network.slow);

    const auto output = block_descriptors(2);
    EXPECT_EQ(output[0].name, master[2].name);
    EXPECT_EQ(output[0].nets[0], sw_node_name());
    EXPECT_EQ(output[0].nets[1], second_input_net_name());
    EXPECT_TRUE(std::equal(output[0].nets.begin() + 2, output[0].nets.end(), master[2].nets.begin(),
                           master[2].nets.end()));
    EXPECT_TRUE(output[0].loads.empty());
    EXPECT_FALSE(output[0].slow);
    EXPECT_EQ(output[1].name, master[3].name);
    // The slow block of the output set watches the pk node alone.
    EXPECT_EQ(output[1].nets, std::vector<std::string_view>{pk_node_name()});
    EXPECT_TRUE(output[1].loads.empty());
    EXPECT_TRUE(output[1].slow);
}

// Sorting is required because callers look refs up with binary search; the equal pointers show
// each list lives in static storage and is not rebuilt per call.
TEST(M11Blocks, ComponentListsAreSortedAndStable) {
    for (std::uint8_t v = 0; v < 3; ++v) {
        const auto list = m11_variant_components(v);
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end())) << int(v);
        EXPECT_EQ(list.data(), m11_variant_components(v).data());
    }
}

}  // namespace
}  // namespace solver::board
