/*
 * Checks ParamMap built from TestParams: each numeric id is the hash of the parameter's string id,
 * not its position. Lookups by index, numeric id and string id agree, and an id given twice makes
 * the build fail with an error naming that id.
 */
#include "pfw/param_map.hpp"

#include <gtest/gtest.h>

#include "test_params.hpp"

namespace pfw {
namespace {

TEST(ParamMap, NumericIdsComeFromTheStringIdNotThePosition) {
  TestParams a;
  auto map = ParamMap::build(a);
  ASSERT_TRUE(map.has_value()) << map.error();
  ASSERT_EQ(map->size(), 4u);
  for (std::size_t i = 0; i < map->size(); ++i) {
    EXPECT_EQ(map->numeric_id(i), stable_param_id(map->entry(i).id));
    // index_of_numeric must map each numeric id back to the same position.
    EXPECT_EQ(map->index_of_numeric(map->numeric_id(i)), static_cast<std::ptrdiff_t>(i));
    EXPECT_NE(map->numeric_id(i), 0xFFFFFFFFu);
  }
  // FNV-1a reference values.
  EXPECT_EQ(stable_param_id(""), 2166136261u);
  EXPECT_EQ(stable_param_id("a"), 0xE40C292Cu);
  // Unknown string or numeric ids return -1 rather than failing.
  EXPECT_EQ(map->index_of("nope"), -1);
  EXPECT_EQ(map->index_of_numeric(12345), -1);
  EXPECT_EQ(map->find("gain"), &a.gain);
}

TEST(ParamMap, RefusesDuplicateIds) {
  TestParams a;
  // This appends a second "gain" entry to parameter_list.
  a.duplicate_gain = true;
  auto map = ParamMap::build(a);
  ASSERT_FALSE(map.has_value());
  EXPECT_NE(map.error().find("gain"), std::string::npos);
}

}  // namespace
}  // namespace pfw
