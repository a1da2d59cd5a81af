// Network simplification of a block: dangling parts, series diodes, renumbering and owned nodes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "solver/rt_blocks/partition.hpp"

namespace solver {
namespace {

// Mirrors `simplify_block`'s in/out arguments. `owned` pairs an engine node with a block node, and
// `n` is the block's node count.
struct BlockLists {
    std::vector<Element> elements;
    std::vector<CapacitorEntry> capacitors;
    std::vector<PortSpec> ports;
    std::vector<OwnedNode> owned;
    std::uint64_t n = 0;
};

// Elements are compared through their `element_text` strings.
std::vector<std::string> texts(const std::vector<Element>& elements) {
    std::vector<std::string> out;
    for (const auto& e : elements) out.push_back(element_text(e));
    return out;
}

// A port on a block node with engine node 100 + node, so every port here differs.
PortSpec port_at(std::uint64_t node) { return {node, kPortConductance, kPortEngineNode, 100 + node}; }

TEST(RtBlocksSimplify, DanglingResistorChainIsRemovedPassByPass) {
    // A chain 1–2–3–4 with a port only at node 1, and engine nodes 10 and 11 read at nodes 4 and
    // 1.
    BlockLists b{{R{1, 0, 100.0}, R{1, 2, 1.0}, R{2, 3, 2.0}, R{3, 4, 3.0}}, {}, {port_at(1)},
                 {{10, 4}, {11, 1}}, 4};
    // The last argument turns off series-diode merging. Node 4 has one neighbour and goes first,
    // then 3, then 2, leaving 1 node.
    const auto n = simplify_block(b.elements, b.capacitors, b.ports, b.owned, b.n, false);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(texts(b.elements), texts({R{1, 0, 100.0}}));
    // The free end's engine node follows the removed chain back to the port node.
    EXPECT_EQ(b.owned, (std::vector<OwnedNode>{{10, 1}, {11, 1}}));
}

TEST(RtBlocksSimplify, CapacitorToAFreeNodeIsRemovedAndItsOwnedNodeDropped) {
    // Node 3 is touched only by the capacitor, so the capacitor and node 3 go.
    BlockLists b{{R{1, 0, 100.0}, R{1, 2, 1.0}}, {{2, 3, 1e-9}}, {port_at(1), port_at(2)}, {{20, 3}, {21, 2}}, 3};
    const auto n = simplify_block(b.elements, b.capacitors, b.ports, b.owned, b.n, false);
    EXPECT_EQ(n, 2u);
    EXPECT_TRUE(b.capacitors.empty());
    // Node 2 is a port: kept although only R{1, 2} touches it.
    EXPECT_EQ(texts(b.elements), texts({R{1, 0, 100.0}, R{1, 2, 1.0}}));
    // Engine node 20 read at removed node 3 is dropped, not redirected, unlike the resistor chain
    // above.
    EXPECT_EQ(b.owned, (std::vector<OwnedNode>{{21, 2}}));
}

TEST(RtBlocksSimplify, DevicesOnDanglingNodesStayAndSurvivorsAreRenumbered) {
    BlockLists b{{R{1, 0, 100.0}, R{3, 4, 1.0}, Diode{1, 3, 1e-14, 1.0, std::nullopt}}, {}, {port_at(1)}, {}, 4};
    // Node 2 is touched by nothing (degree 0) and survives as an isolated unknown;
    // node 4 hangs on R{3, 4} and goes, then node 3 is held by the diode.
    const auto n = simplify_block(b.elements, b.capacitors, b.ports, b.owned, b.n, false);
    // Only node 4, the highest, is removed, so nodes 1–3 keep their numbers and the diode stays
    // 1–3.
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(texts(b.elements), texts({R{1, 0, 100.0}, Diode{1, 3, 1e-14, 1.0, std::nullopt}}));
}

TEST(RtBlocksSimplify, EqualSeriesDiodesThroughAFreeNodeMerge) {
    // A template diode; the lambda copies it with the two nodes set.
    const Diode d{0, 0, 1e-14, 1.5, std::nullopt};
    const auto diode = [&](Node a, Node k) { Diode x = d; x.a = a; x.k = k; return x; };
    struct Case {
        const char* what;
        BlockLists lists;
        bool merge;
        std::uint64_t n;
        std::vector<Element> expected;
    };
    Diode zener = diode(2, 3);
    zener.vz = 5.1;
    Diode other_is = diode(2, 3);
    other_is.is_ = 2e-14;
    Diode merged = diode(1, 2);
    // Two equal series diodes of emission coefficient 1.5 merge into one of 3.0 between the outer
    // nodes. The free middle node 2 goes, and old node 3 becomes 2.
    merged.n = 3.0;
    Diode merged_rev = diode(2, 1);
    merged_rev.n = 3.0;
    const Case cases[] = {
        {"anode to cathode", {{diode(1, 2), diode(2, 3), R{3, 0, 1.0}}, {}, {port_at(1)}, {}, 3}, true, 2,
         {merged, R{2, 0, 1.0}}},
        {"cathode to anode", {{diode(2, 1), diode(3, 2), R{3, 0, 1.0}}, {}, {port_at(1)}, {}, 3}, true, 2,
         {merged_rev, R{2, 0, 1.0}}},
        {"merging off", {{diode(1, 2), diode(2, 3), R{3, 0, 1.0}}, {}, {port_at(1)}, {}, 3}, false, 3,
         {diode(1, 2), diode(2, 3), R{3, 0, 1.0}}},
        {"anodes meet", {{diode(2, 1), diode(2, 3), R{3, 0, 1.0}}, {}, {port_at(1)}, {}, 3}, true, 3,
         {diode(2, 1), diode(2, 3), R{3, 0, 1.0}}},
        {"breakdown voltage", {{diode(1, 2), zener, R{3, 0, 1.0}}, {}, {port_at(1)}, {}, 3}, true, 3,
         {diode(1, 2), zener, R{3, 0, 1.0}}},
        {"different saturation current", {{diode(1, 2), other_is, R{3, 0, 1.0}}, {}, {port_at(1)}, {}, 3}, true,
         3, {diode(1, 2), other_is, R{3, 0, 1.0}}},
        {"middle node is a port", {{diode(1, 2), diode(2, 3), R{3, 0, 1.0}}, {}, {port_at(1), port_at(2)}, {}, 3},
         true, 3, {diode(1, 2), diode(2, 3), R{3, 0, 1.0}}},
        {"capacitor on the middle node",
         {{diode(1, 2), diode(2, 3), R{3, 0, 1.0}}, {{2, 0, 1e-9}}, {port_at(1)}, {}, 3}, true, 3,
         {diode(1, 2), diode(2, 3), R{3, 0, 1.0}}},
    };
    // Each case is copied because `simplify_block` edits its lists in place and `cases` is const.
    for (Case c : cases) {
        const auto n = simplify_block(c.lists.elements, c.lists.capacitors, c.lists.ports, c.lists.owned,
                                      c.lists.n, c.merge);
        EXPECT_EQ(n, c.n) << c.what;
        EXPECT_EQ(texts(c.lists.elements), texts(c.expected)) << c.what;
    }
}

}  // namespace
}  // namespace solver
