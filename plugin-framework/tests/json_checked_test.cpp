/*
 * Checks that parse_json_checked parses a document while recording the key path of each duplicated
 * key, refuses malformed input and nesting deeper than kMaxJsonDepth, and that parse_json_strict
 * refuses duplicates outright.
 */
#include "pfw/json_checked.hpp"

#include <string>

#include <gtest/gtest.h>

namespace pfw {
namespace {

TEST(JsonChecked, ReportsDuplicateKeysWithTheirPath) {
  auto j = parse_json_checked(R"({"a":1,"b":{"c":[{"d":1,"d":2}],"e":0},"a":3})");
  ASSERT_TRUE(j.has_value()) << j.error();
  ASSERT_EQ(j->duplicates.size(), 2u);
  // A path holds only object keys, so the array between "c" and "d" adds nothing. The inner "d" is
  // expected first because it is read before the second "a".
  EXPECT_EQ(j->duplicates[0], (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(j->duplicates[1], (std::vector<std::string>{"a"}));
}

TEST(JsonChecked, SameKeyInSiblingObjectsIsNoDuplicate) {
  auto j = parse_json_checked(R"([{"a":1},{"a":2},{"b":{"a":1},"a":4}])");
  ASSERT_TRUE(j.has_value());
  EXPECT_TRUE(j->duplicates.empty());
}

TEST(JsonChecked, RefusesMalformedAndDeepDocuments) {
  // The cases are: empty input, truncated input, a missing value, a trailing comma, a misspelt
  // literal, trailing bytes after a complete value, and a lone 0xFF byte inside a string.
  for (const char* bad : {"", "{", "{\"a\":}", "[1,]", "nul", "{\"a\":1}x", "\"\xff\""}) {
    EXPECT_FALSE(parse_json_checked(bad).has_value()) << bad;
  }
  // 100000 nested arrays must be refused, not parsed.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(parse_json_checked(deep).has_value());
  // Exactly kMaxJsonDepth levels is still accepted, so the limit is inclusive.
  const std::string ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(parse_json_checked(ok).has_value());
  EXPECT_FALSE(parse_json_strict(R"({"a":1,"a":1})").has_value());
}

}  // namespace
}  // namespace pfw
