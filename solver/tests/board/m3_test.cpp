// The default tolerance table.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "solver/board/board_store.hpp"
#include "solver/board/elaboration_lists.hpp"
#include "solver/board/m3.hpp"

namespace solver::board {
namespace {

TEST(M3, RowsTakeTheStoreNamesAndTheFixedClasses) {
    const auto rows = m3_tolerances();
    ASSERT_EQ(rows.size(), 101u);
    EXPECT_EQ(rows.data(), m3_tolerance_table().data());
    const auto names = tolerance_names();
    std::map<std::pair<double, double>, int> classes;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, names[i]);
        EXPECT_EQ(rows[i].name.data(), names[i].data()) << "names are borrowed from the store";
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
        EXPECT_EQ(kM3Lower[c.row - 1], c.lower) << "row " << c.row;
        EXPECT_EQ(kM3Upper[c.row - 1], c.upper) << "row " << c.row;
    }
}

TEST(M3, FirstRowOfADuplicateNameIsTheOneFound) {
    std::vector<std::string_view> names(101, "R1");
    names[0] = "C1";
    const auto rows = init_m3_tolerances(names);
    const auto first = std::find_if(rows.begin(), rows.end(), [](const ToleranceRow& r) { return r.name == "R1"; });
    EXPECT_EQ(first - rows.begin(), 1);
    EXPECT_EQ(first->lower, kM3Lower[1]);
}

TEST(M3DeathTest, ANameListOfTheWrongLengthStops) {
    const std::vector<std::string_view> names(100, "R1");
    EXPECT_DEATH(init_m3_tolerances(names), "left: 100\n right: 101");
}

}  // namespace
}  // namespace solver::board
