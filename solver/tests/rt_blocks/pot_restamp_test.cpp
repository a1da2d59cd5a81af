// A pot moved by PotRestamp against the rebuild in place that elaborates the whole circuit: on the
// board's output stage the two leave the engine the same to the last bit, and a move allocates
// nothing.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../support/board_circuit_suite.hpp"
#include "solver/board/block_descriptors.hpp"
#include "solver/board/board_store.hpp"
#include "solver/board/m11.hpp"
#include "solver/rt_blocks/block_engine.hpp"
#include "solver/rt_blocks/pot_restamp.hpp"
#include "test_support/allocation_counter.hpp"

namespace solver {
namespace {

using board::EqBoardVariant;

constexpr double kRate = 96000.0;

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Every field a refresh writes or a step reads, block by block, compared to the last bit.
void expect_same_engine(const BlockEngine& a, const BlockEngine& b) {
    ASSERT_EQ(a.blocks.size(), b.blocks.size());
    ASSERT_EQ(a.x.size(), b.x.size());
    for (std::size_t k = 0; k < a.x.size(); ++k) ASSERT_EQ(bits(a.x[k]), bits(b.x[k])) << "node " << k;
    EXPECT_EQ(a.input_nodes, b.input_nodes);
    EXPECT_EQ(a.node_owner, b.node_owner);
    for (std::size_t i = 0; i < a.blocks.size(); ++i) {
        const Block& p = a.blocks[i];
        const Block& q = b.blocks[i];
        SCOPED_TRACE(std::string(p.name));
        ASSERT_EQ(p.mna.elements.size(), q.mna.elements.size());
        for (std::size_t k = 0; k < p.mna.elements.size(); ++k) {
            ASSERT_EQ(element_text(p.mna.elements[k]), element_text(q.mna.elements[k])) << "element " << k;
        }
        ASSERT_EQ(p.companions.size(), q.companions.size());
        for (std::size_t k = 0; k < p.companions.size(); ++k) {
            EXPECT_EQ(p.companions[k].isrc, q.companions[k].isrc);
            EXPECT_EQ(bits(p.companions[k].g), bits(q.companions[k].g));
            EXPECT_EQ(bits(p.companions[k].i), bits(q.companions[k].i));
        }
        ASSERT_EQ(p.port_sources.size(), q.port_sources.size());
        for (std::size_t k = 0; k < p.port_sources.size(); ++k) {
            EXPECT_EQ(p.port_sources[k].elem, q.port_sources[k].elem);
            EXPECT_EQ(bits(p.port_sources[k].g), bits(q.port_sources[k].g));
        }
        EXPECT_EQ(p.nonlinear, q.nonlinear);
        EXPECT_EQ(p.sources, q.sources);
        EXPECT_EQ(p.cache_opamps, q.cache_opamps);
        EXPECT_EQ(p.opamp_region, q.opamp_region);
        EXPECT_EQ(p.opamp_region_saved, q.opamp_region_saved);
        EXPECT_EQ(p.ws.lu_positions, q.ws.lu_positions);
        EXPECT_EQ(p.pattern_row_start, q.pattern_row_start);
        EXPECT_EQ(p.pattern_cols, q.pattern_cols);
        EXPECT_EQ(p.cache_filled, q.cache_filled);
        EXPECT_EQ(p.cache_next, q.cache_next);
        EXPECT_EQ(p.lists_valid, q.lists_valid);
        EXPECT_EQ(p.regions_kept, q.regions_kept);
        EXPECT_EQ(p.all_linear, q.all_linear);
        EXPECT_EQ(p.fast, q.fast);
        ASSERT_EQ(p.x.size(), q.x.size());
        for (std::size_t k = 0; k < p.x.size(); ++k) ASSERT_EQ(bits(p.x[k]), bits(q.x[k])) << "unknown " << k;
    }
}

class PotRestampOnBoard : public testing::BoardCircuitSuite {
protected:
    static ModelParams params() { return testing::board_variant_params(EqBoardVariant::OutputStage, kRate); }

    // The output stage as the plug-in runs it: decimation 4, factor caches, fast iterations.
    static BlockEngine output_stage(const ModelParams& p) {
        auto e = BlockEngine::new_decimated(circuit(), p, board::block_descriptors(2), 1.0 / kRate, 4);
        EXPECT_TRUE(e) << e.error();
        e->set_lu_cache_capacity(128);
        for (Block& b : e->blocks) b.fast_iterations = 32;
        return std::move(*e);
    }
};

// Level moves of every size (the ends of the law, steps of 1e-4, jumps) between stretches of a
// signal that drives the op-amps into and out of their limits, so that the factor caches fill
// between the moves: the restamped engine and the rebuilt one stay equal after every move and
// every step.
TEST_F(PotRestampOnBoard, MovesMatchTheRebuildInPlaceBitForBit) {
    const ModelParams p = params();
    BlockEngine rebuilt = output_stage(p);
    auto restamp = PotRestamp::prepare(rebuilt, circuit(), p, board::block_descriptors(2), board::level_pot_name());
    ASSERT_TRUE(restamp) << restamp.error();
    EXPECT_EQ(restamp->stamp_count(), 2u);
    BlockEngine restamped = rebuilt.clone();

    const double levels[] = {0.2, 0.2001, 0.0, 1.0, 0.55, 0.9, 0.35, 0.3499, 0.7, 0.05};
    std::uint64_t t = 0;
    for (const double level : levels) {
        SCOPED_TRACE(level);
        ModelParams moved = p.clone();
        board::set_level_pot(moved, level);
        ASSERT_TRUE(rebuilt.update_in_place(circuit(), moved, board::block_descriptors(2)));
        ASSERT_TRUE(restamp->apply(restamped, board::level_pot_position(level)));
        expect_same_engine(rebuilt, restamped);
        for (int k = 0; k < 400; ++k, ++t) {
            const double w = 2.0 * M_PI * 1000.0 * static_cast<double>(t) / kRate;
            const double v = (t / 800 % 2 == 0 ? 0.3 : 12.0) * std::sin(w);
            ASSERT_EQ(rebuilt.step(v, 0.0), restamped.step(v, 0.0));
            for (std::size_t n = 0; n < rebuilt.x.size(); ++n) {
                ASSERT_EQ(bits(rebuilt.x[n]), bits(restamped.x[n])) << "sample " << t << ", node " << n;
            }
        }
    }
    std::uint64_t cached = 0;
    for (const Block& b : restamped.blocks) cached += b.cache_filled + b.cache_hits;
    EXPECT_GT(cached, 0u);  // the moves met filled caches
}

TEST_F(PotRestampOnBoard, AMoveAllocatesNothing) {
    const ModelParams p = params();
    BlockEngine e = output_stage(p);
    auto restamp = PotRestamp::prepare(e, circuit(), p, board::block_descriptors(2), board::level_pot_name());
    ASSERT_TRUE(restamp) << restamp.error();
    const std::uint64_t before = kuv::testing::allocation_count();
    for (int k = 0; k < 64; ++k) {
        ASSERT_TRUE(restamp->apply(e, board::level_pot_position(0.01 * k)));
        for (int s = 0; s < 8; ++s) e.step(0.5 * std::sin(0.3 * (k * 8 + s)), 0.0);
    }
    EXPECT_EQ(kuv::testing::allocation_count() - before, 0u);
}

TEST_F(PotRestampOnBoard, RefusesWhatItCannotMove) {
    const ModelParams p = params();
    BlockEngine e = output_stage(p);
    const auto missing = PotRestamp::prepare(e, circuit(), p, board::block_descriptors(2), "nie je");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "potenciometer: chýba nie je");

    // An engine of other blocks is left as it is.
    auto restamp = PotRestamp::prepare(e, circuit(), p, board::block_descriptors(2), board::level_pot_name());
    ASSERT_TRUE(restamp) << restamp.error();
    const ModelParams input = testing::board_variant_params(EqBoardVariant::InputStage, kRate);
    auto other = BlockEngine::create(circuit(), input, board::block_descriptors(0), 1.0 / kRate);
    ASSERT_TRUE(other) << other.error();
    const BlockEngine untouched = other->clone();
    EXPECT_FALSE(restamp->apply(*other, 0.3));
    expect_same_engine(untouched, *other);
}

}  // namespace
}  // namespace solver
