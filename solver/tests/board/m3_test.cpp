// The default tolerance table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "solver/board/board_store.hpp"
#include "solver/board/elaboration_lists.hpp"
#include "solver/board/m3.hpp"

namespace solver::board {
namespace {

// The table has 101 rows. The equal data pointers show that m3_tolerances returns a view of the
// table's storage, not a copy. The class counts below sum to 101: 21+34+19+5+6+10+6.
TEST(M3, RowsTakeTheStoreNamesAndTheFixedClasses) {
    const auto rows = m3_tolerances();
    ASSERT_EQ(rows.size(), 101u);
    EXPECT_EQ(rows.data(), m3_tolerance_table().data());
    const auto names = tolerance_names();
    std::map<std::pair<double, double>, int> classes;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, names[i]);
        // Matching pointers, beyond matching text, require each row's name to view the store's own
        // string and not a copy of it.
        EXPECT_EQ(rows[i].name.data(), names[i].data()) << "names are borrowed from the store";
        // Rows are counted by their exact (lower, upper) pair, so a bound that differs only by
        // rounding forms a new class and breaks the map comparison.
        ++classes[{rows[i].lower, rows[i].upper}];
    }
    const std::map<std::pair<double, double>, int> want{
        {{-0.02, 0.02}, 21}, {{-0.05, 0.05}, 34}, {{-0.1, 0.1}, 19}, {{-0.2, 0.2}, 5},
        {{-0.3, 0.3}, 6},    {{-0.1, 1.0}, 10},   {{-0.2, 0.8}, 6}};
    EXPECT_EQ(classes, want);
}

TEST(M3, RowsByNumber) {
    struct Case {
        std::size_t row;  // 1-based, as in the table's documentation
        double lower;
        double upper;
    };
    const Case cases[] = {{1, -0.02, 0.02},  {7, -0.05, 0.05}, {20, -0.3, 0.3},  {30, -0.2, 0.2},
                          {43, -0.3, 0.3},   {50, -0.2, 0.2},  {77, -0.1, 1.0},  {80, -0.2, 0.8},
                          {82, -0.1, 1.0},   {96, -0.2, 0.8},  {97, -0.1, 0.1},  {100, -0.1, 0.1},
                          {101, -0.02, 0.02}};
    for (const Case& c : cases) {
        // Case rows are 1-based, so row 77 reads index 76 of the bound arrays.
        EXPECT_EQ(kM3Lower[c.row - 1], c.lower) << "row " << c.row;
        EXPECT_EQ(kM3Upper[c.row - 1], c.upper) << "row " << c.row;
    }
}

// Every row's class, transcribed from the table of row ranges: a swap of two rows of
// different classes keeps the class counts but fails here.
TEST(M3, EveryRowHasTheClassOfItsRange) {
    struct Range {
        std::size_t first, last;  // 1-based, inclusive
        char cls;
    };
    const Range ranges[] = {
        {1, 6, 'A'},    {7, 7, 'B'},    {8, 8, 'A'},    {9, 9, 'B'},    {10, 16, 'A'},  {17, 19, 'B'},
        {20, 20, 'E'},  {21, 24, 'B'},  {25, 26, 'C'},  {27, 29, 'B'},  {30, 30, 'D'},  {31, 31, 'C'},
        {32, 33, 'A'},  {34, 34, 'C'},  {35, 38, 'A'},  {39, 40, 'C'},  {41, 42, 'B'},  {43, 43, 'E'},
        {44, 46, 'B'},  {47, 47, 'C'},  {48, 49, 'B'},  {50, 50, 'D'},  {51, 51, 'E'},  {52, 52, 'D'},
        {53, 55, 'B'},  {56, 56, 'E'},  {57, 57, 'D'},  {58, 58, 'E'},  {59, 63, 'B'},  {64, 64, 'E'},
        {65, 66, 'B'},  {67, 67, 'C'},  {68, 68, 'D'},  {69, 70, 'C'},  {71, 73, 'B'},  {74, 76, 'C'},
        {77, 79, 'F'},  {80, 81, 'G'},  {82, 82, 'F'},  {83, 83, 'C'},  {84, 84, 'F'},  {85, 86, 'C'},
        {87, 88, 'F'},  {89, 89, 'C'},  {90, 90, 'F'},  {91, 92, 'G'},  {93, 94, 'F'},  {95, 96, 'G'},
        {97, 97, 'C'},  {98, 99, 'B'},  {100, 100, 'C'}, {101, 101, 'A'},
    };
    const std::map<char, std::pair<double, double>> bounds{
        {'A', {-0.02, 0.02}}, {'B', {-0.05, 0.05}}, {'C', {-0.1, 0.1}}, {'D', {-0.2, 0.2}},
        {'E', {-0.3, 0.3}},   {'F', {-0.1, 1.0}},   {'G', {-0.2, 0.8}}};
    // next is the first row not yet covered. Each range has to start exactly there, so a gap or an
    // overlap stops the loop. After the last range next is 102, which is kM3Rows + 1.
    std::size_t next = 1;
    for (const Range& r : ranges) {
        ASSERT_EQ(r.first, next) << "ranges must cover every row once";
        for (std::size_t row = r.first; row <= r.last; ++row) {
            EXPECT_EQ(kM3Lower[row - 1], bounds.at(r.cls).first) << "row " << row << ", class " << r.cls;
            EXPECT_EQ(kM3Upper[row - 1], bounds.at(r.cls).second) << "row " << row << ", class " << r.cls;
        }
        next = r.last + 1;
    }
    EXPECT_EQ(next, kM3Rows + 1);
}

// A record without a table of its own spreads the board's components by the default table.
TEST(M3, SpreadByTheDefaultTableStaysInsideEachRowsBand) {
    // A default record has no tolerance table of its own, so spread_factor has to fall back to the
    // default table's rows.
    ModelParams p;
    p.spread_on = true;
    ASSERT_FALSE(p.tolerance_table.has_value());
    const auto rows = m3_tolerances();
    double widest_f = 1.0;
    double narrowest_f = 1.0;
    // Each factor must lie in [1 + lower, 1 + upper) for every one of 40 seeds. For a class F row
    // that is [0.9, 2.0).
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
        p.seed = seed;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const double f = p.spread_factor(rows[i].name);
            ASSERT_GE(f, 1.0 + kM3Lower[i]) << rows[i].name;
            ASSERT_LT(f, 1.0 + kM3Upper[i]) << rows[i].name;
            // An upper bound of 1.0 belongs only to class F. The extremes are gathered over all
            // seeds and all class F rows.
            if (kM3Upper[i] == 1.0) {
                widest_f = std::max(widest_f, f);
                narrowest_f = std::min(narrowest_f, f);
            }
        }
    }
    // Class F reaches well beyond the symmetric classes on both sides.
    EXPECT_GT(widest_f, 1.8);
    EXPECT_LT(narrowest_f, 0.95);
    // An excluded name keeps its value even though it has a row.
    p.spread_excluded = {std::string(rows[76].name)};
    EXPECT_EQ(p.spread_factor(rows[76].name), 1.0);
    EXPECT_NE(p.spread_factor(rows[77].name), 1.0);
}

// Every name except the first is R1, so the first R1 is at index 1. Its lower bound is row 2's,
// class A.
TEST(M3, FirstRowOfADuplicateNameIsTheOneFound) {
    std::vector<std::string_view> names(101, "R1");
    names[0] = "C1";
    const auto rows = init_m3_tolerances(names);
    const auto first = std::find_if(rows.begin(), rows.end(), [](const ToleranceRow& r) { return r.name == "R1"; });
    EXPECT_EQ(first - rows.begin(), 1);
    EXPECT_EQ(first->lower, kM3Lower[1]);
    // Through the spread: a name on row 1 (class A) and again on row 77 (class F) stays within ±2 %.
    std::vector<std::string_view> twice(101, "R9");
    twice[0] = "X";
    twice[76] = "X";
    const auto table = init_m3_tolerances(twice);
    ModelParams p;
    p.spread_on = true;
    // The span borrows table, which lives until the end of this block, longer than p is used.
    p.tolerance_table = std::span<const ToleranceRow>(table);
    for (std::uint64_t seed = 0; seed < 64; ++seed) {
        p.seed = seed;
        const double f = p.spread_factor("X");
        EXPECT_GE(f, 0.98) << "seed " << seed;
        EXPECT_LT(f, 1.02) << "seed " << seed;
    }
}

TEST(M3DeathTest, ANameListOfTheWrongLengthStops) {
    const std::vector<std::string_view> names(100, "R1");
    // init_m3_tolerances requires exactly 101 names. The death message shows the compared counts,
    // 100 against 101.
    EXPECT_DEATH(init_m3_tolerances(names), "left: 100\n right: 101");
}

}  // namespace
}  // namespace solver::board
