// The DC start of every variant of the equalizer board converges to a finite, supply-bounded point.
#include <gtest/gtest.h>

#include <cmath>

#include "solver/board/board_store.hpp"
#include "solver/board/m11.hpp"
#include "solver/dc_start.hpp"

namespace solver {
namespace {

TEST(BoardDcStart, EveryVariantStarts) {
    auto netlist = parse_netlist(board::board_netlist_text());
    ASSERT_TRUE(netlist) << netlist.error();
    const Circuit circuit = number_nodes(std::move(*netlist));
    for (auto variant : {board::EqBoardVariant::InputStage, board::EqBoardVariant::EqNetwork,
                         board::EqBoardVariant::OutputStage}) {
        ModelParams params = board::build_m11_variant(variant);
        board::prewarp_capacitors(params, 96000.0);
        const auto start = dc_start_transient(circuit, params, 1.0 / 96000.0);
        ASSERT_TRUE(start) << int(variant) << ": " << start.error();
        EXPECT_EQ(start->x.size(), circuit.node_count - 1);
        for (double v : start->x) {
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_LE(std::fabs(v), 15.0 + 1e-6);  // nothing beyond the ±15 V supplies
        }
        EXPECT_EQ(start->cap_currents.size(), start->capacitors.size());
    }
}

}  // namespace
}  // namespace solver
