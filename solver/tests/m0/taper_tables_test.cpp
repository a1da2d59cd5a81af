// The m0 taper tables, their readers and the rules the surface's knots obey.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "solver/m0/taper_tables.hpp"

namespace solver::m0 {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Interp, RisingAndFallingTablesWithExtension) {
    const std::array<Row, 3> rising = {{{0.0, 0.0}, {1.0, 10.0}, {3.0, 20.0}}};
    const std::array<Row, 3> falling = {{{0.0, 20.0}, {1.0, 10.0}, {3.0, 0.0}}};
    struct Case {
        std::span<const Row> table;
        double x, value, lower;
    };
    const Case cases[] = {
        {rising, 5.0, 0.5, 0.0},   {rising, 15.0, 2.0, 10.0}, {rising, 30.0, 5.0, 10.0},  // beyond the top
        {rising, -10.0, -1.0, 0.0},                                                     // below the bottom
        {falling, 15.0, 0.5, 20.0}, {falling, 5.0, 2.0, 10.0}, {falling, -10.0, 5.0, 10.0},
        {falling, 30.0, -1.0, 20.0},
    };
    for (const Case& c : cases) {
        const Interpolated r = interp_by_input(c.table, c.x);
        EXPECT_DOUBLE_EQ(r.value, c.value) << c.x;
        EXPECT_DOUBLE_EQ(r.lower, c.lower) << c.x;
    }
    // By the first column: the second result is the second column of the lower row.
    const Interpolated r = interp_by_first(falling, 2.0);
    EXPECT_DOUBLE_EQ(r.value, 5.0);
    EXPECT_DOUBLE_EQ(r.lower, 10.0);
}

TEST(Interp, ZeroWidthSegmentsOneRowAndEmptyTablesAreDefined) {
    // Equal knots: the flat run is skipped, never divided by its zero width.
    const std::array<Row, 4> flat_start = {{{1.0, 5.0}, {2.0, 5.0}, {3.0, 5.0}, {4.0, 3.0}}};
    EXPECT_DOUBLE_EQ(interp_by_input(flat_start, 5.0).value, 3.0);
    EXPECT_DOUBLE_EQ(interp_by_input(flat_start, 4.0).value, 3.5);
    EXPECT_DOUBLE_EQ(interp_by_input(flat_start, 6.0).value, 2.5);
    const std::array<Row, 3> constant = {{{1.0, 5.0}, {2.0, 5.0}, {3.0, 5.0}}};
    EXPECT_EQ(interp_by_input(constant, 5.0).value, 1.0);
    EXPECT_EQ(interp_by_input(constant, -2.0).value, 1.0);
    const std::array<Row, 1> one = {{{7.0, 9.0}}};
    EXPECT_EQ(interp_by_input(one, 3.0).value, 7.0);
    EXPECT_EQ(interp_by_first(one, 3.0).value, 9.0);
    EXPECT_TRUE(std::isnan(interp_by_input(std::span<const Row>{}, 1.0).value));
}

TEST(M0Taper, PositionAndValueLookups) {
    EXPECT_DOUBLE_EQ(m0_position_for_value(19.594), 0.02);
    EXPECT_DOUBLE_EQ(m0_position_for_value(-1.035), 0.99);
    EXPECT_DOUBLE_EQ(m0_position_for_value(25.0), 0.02);
    EXPECT_DOUBLE_EQ(m0_position_for_value(-5.0), 0.99);
    EXPECT_NEAR(m0_position_for_value(16.906), 0.5, 1e-15);
    EXPECT_DOUBLE_EQ(m0_value_for_position(0.5), 16.906);
    // End segments extended, not clamped.
    EXPECT_NEAR(m0_value_for_position(0.0), 19.594 + 0.02 / 0.08 * (19.594 - 19.3), 1e-12);
    EXPECT_NEAR(m0_value_for_position(1.0), -1.035 + (-1.035 + 0.072) * 2.0, 1e-12);
}

TEST(M0Curve, ReadsBetweenKnotsAndAtItsFlatStart) {
    EXPECT_NEAR(m0_curve(-1.0).value, -1.5038961, 1e-7);
    EXPECT_DOUBLE_EQ(m0_curve(-1.0).lower, 16.36);
    EXPECT_EQ(m0_curve(0.0).value, 0.0);
    EXPECT_EQ(m0_curve(3.0).value, 0.0);
    // Just below 0 the input lands on the five equal knots of 17.3: a finite level.
    const double v = m0_curve(-1e-16).value;
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_GE(v, -1.3);
    EXPECT_LE(v, -0.8);
}

TEST(M0Surface, KnotRulesOfEveryRow) {
    double previous_last = 0.0;
    for (std::size_t r = 0; r < M0_SURFACE.size(); ++r) {
        const SurfaceRow& row = M0_SURFACE[r];
        EXPECT_EQ(row.position, M0_TAPER[r].first);
        for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(row.knots[j], M0_TAPER[r].second) << r;
        for (std::size_t j = 1; j < 31; ++j) EXPECT_LE(row.knots[j], row.knots[j - 1]) << r << " " << j;
        EXPECT_LE(row.knots[30], -24.5);
        EXPECT_GE(row.knots[30], -31.7);
        if (r > 0) {
            EXPECT_LE(row.knots[30], previous_last) << r;
        }
        previous_last = row.knots[30];
    }
}

TEST(M0Surface, TellingRowsHoldTheirMeasuredKnots) {
    struct Telling {
        std::size_t row;
        std::array<double, 6> first_six;
        double last;
    };
    const Telling rows[] = {
        {0, {19.594, 19.594, 19.594, 19.594, 19.593, 19.582}, -24.544},
        {5, {16.906, 16.906, 16.906, 16.906, 16.906, 16.898}, -24.946},
        {14, {8.186, 8.186, 8.186, 8.186, 8.185, 8.181}, -27.179},
        {23, {-1.035, -1.035, -1.035, -1.035, -1.035, -1.04}, -31.663},
    };
    for (const Telling& t : rows) {
        for (std::size_t j = 0; j < 6; ++j) EXPECT_EQ(M0_SURFACE[t.row].knots[j], t.first_six[j]) << t.row;
        EXPECT_EQ(M0_SURFACE[t.row].knots[30], t.last) << t.row;
    }
}

TEST(M0Surface, LevelsBlendAndBounds) {
    // Non-negative input: (0, b).
    const SurfaceValue top = m0_surface(0.5, 0.25);
    EXPECT_EQ(top.level, 0.0);
    EXPECT_EQ(top.t, 0.25);
    // On a row's position the blend is that row alone: a knot gives its level exactly.
    const SurfaceRow& row = M0_SURFACE[5];
    EXPECT_NEAR(m0_surface(0.5, row.knots[13] - row.knots[0]).level, -2.1, 1e-12);
    EXPECT_DOUBLE_EQ(m0_surface(0.5, -1.0).t, 1.0);
    // Below the first row's position t is 0; above the last 1.
    EXPECT_EQ(m0_surface(0.0, -1.0).t, 0.0);
    EXPECT_EQ(m0_surface(1.5, -1.0).t, 1.0);
    // Never below -9.5, however deep the input.
    for (double a : {0.0, 0.02, 0.45, 0.9, 0.99, 2.0}) {
        for (double b : {-1e-9, -1.0, -10.0, -40.0, -1e6}) {
            const double level = m0_surface(a, b).level;
            EXPECT_GE(level, -9.5) << a << " " << b;
            EXPECT_LE(level, -0.8) << a << " " << b;
        }
    }
    // Deeper input, lower or equal level.
    double prev = 0.0;
    for (double b = -0.5; b > -50.0; b -= 0.5) {
        const double level = m0_surface(0.7, b).level;
        EXPECT_LE(level, prev + 1e-12);
        prev = level;
    }
}

TEST(M0Surface, NaNGivesNaNLevelWithoutIndexing) {
    EXPECT_TRUE(std::isnan(m0_surface(kNaN, -1.0).level));
    EXPECT_TRUE(std::isnan(m0_surface(0.5, kNaN).level));
    EXPECT_EQ(m0_surface(kNaN, kNaN).t, 0.0);
}

TEST(M0RowCurve, AboveFirstKnotAndBelowLast) {
    const auto& k = M0_SURFACE[0].knots;
    EXPECT_EQ(m0_row_curve(k, k[0]), -0.8);
    EXPECT_EQ(m0_row_curve(k, k[0] - 5e-7), -0.8);
    EXPECT_NEAR(m0_row_curve(k, k[30]), -9.5, 1e-12);
    // The last segment extended below the last knot.
    const double slope = (-9.5 + 9.0) / (k[30] - k[29]);
    EXPECT_NEAR(m0_row_curve(k, k[30] - 1.0), -9.5 - slope, 1e-12);
}

}  // namespace
}  // namespace solver::m0
