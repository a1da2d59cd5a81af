// Element roles and the two-stage op-amp's region code.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "solver/rt_blocks/block.hpp"
#include "solver/rt_blocks/element_roles.hpp"
#include "solver/rt_blocks/partition.hpp"

namespace solver {
namespace {

OpAmp2 unit_opamp() {
    OpAmp2 op;
    op.p = 1; op.m = 2; op.x = 3; op.o = 4;
    op.gm = 1.0; op.ilim = 1.0; op.vmax = 10.0;
    return op;
}

TEST(RtBlocksRoles, Opamp2RegionCodesCombineCurrentAndClampZones) {
    struct Case { double vp, vm, vx; std::int8_t code; };
    const Case cases[] = {
        {0.5, 0.0, 5.0, 0},        // inside both zones
        {2.0, 0.0, -10.5, 4},      // u > ilim, vx = −(vmax + 0.5)
        {-2.0, 0.0, 11.5, -3},     // u < −ilim, vx > 1 + vmax
        {0.0, 0.0, 11.0, 1},       // exactly 1 + vmax still the first clamp zone
        {0.0, 0.0, 10.0, 1},       // |vx| = vmax is out of the linear zone
        {1.0, 0.0, 0.0, 5},        // |u| = ilim is out of the linear current zone
    };
    for (const auto& c : cases) {
        const std::vector<double> x{c.vp, c.vm, c.vx, 0.0};
        const auto [is_opamp2, code] = opamp2_region(Element{unit_opamp()}, x);
        EXPECT_TRUE(is_opamp2);
        EXPECT_EQ(code, c.code) << c.vp << " " << c.vx;
    }
    EXPECT_FALSE(opamp2_region(Element{R{1, 0, 1.0}}, std::vector<double>{0.0}).first);
}

TEST(RtBlocksRoles, DrivenAndTerminalNodesFollowTheKindTable) {
    const Element opamp = unit_opamp();
    const NodeList driven = driven_nodes(opamp);
    EXPECT_EQ(std::vector<Node>(driven.view().begin(), driven.view().end()), (std::vector<Node>{3, 4}));
    EXPECT_EQ(terminal_nodes(opamp).count, 4u);
    const Element pmos = Pmos{5, 6, 7, 0.1, 0.2, 0.0};
    EXPECT_EQ(driven_nodes(pmos).count, 2u);
    EXPECT_EQ(driven_nodes(pmos).nodes[1], 7u);
    EXPECT_EQ(terminal_nodes(pmos).nodes[1], 6u);
    const Element single = OpAmp{1, 2, 3, 1.0, 1.0, 1.0};
    EXPECT_EQ(driven_nodes(single).count, 1u);
    EXPECT_EQ(driven_nodes(single).nodes[0], 3u);
}

TEST(RtBlocksRoles, NonlinearElementsListsDeviceKindsOnly) {
    const std::vector<Element> elements{R{1, 0, 1.0}, Diode{1, 0, 1e-14, 1.0, {}}, Isrc{1, 0, 0.0},
                                        unit_opamp(), Gyr{1, 2, 3, 4, 1.0}, NlCap{}, Noise{}};
    EXPECT_EQ(nonlinear_elements(elements), (std::vector<std::uint64_t>{1, 3, 5}));
}

}  // namespace
}  // namespace solver
