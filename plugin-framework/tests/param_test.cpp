/*
 * Checks Param of each kind, float, int, bool and enum, through four things: mapping plain values
 * to and from 0..1, clamping set values and refusing non-finite ones, converting to and from text
 * with the unit and callbacks, and converting to and from typed tagged values.
 */
#include "pfw/param.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace pfw {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Param, NormalisationPerKind) {
  auto f = Param::make_float("g", "Gain", -12, 12, 0, " dB", 0, {}, {});
  auto i = Param::make_int("os", "OS", 0, 2, 1, {}, {});
  auto b = Param::make_bool("on", "On", true);
  auto e = Param::make_enum("m", "Mode", {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}, {"E", "e"}}, 2);
  struct Case { Param* p; double plain, norm; int steps; };
  // Float -12..12: plain 6 gives (6 + 12) / 24 = 0.75, and step count 0 marks it continuous. Int
  // 0..2 has 2 steps, so 1 gives 0.5. Bool has 1 step. The five-entry enum has 4 steps, so index 2
  // gives 0.5.
  for (const auto& c : {Case{&f, -12, 0, 0}, Case{&f, 6, 0.75, 0}, Case{&f, 12, 1, 0},
                        Case{&i, 0, 0, 2}, Case{&i, 1, 0.5, 2}, Case{&b, 1, 1, 1},
                        Case{&e, 2, 0.5, 4}, Case{&e, 4, 1, 4}}) {
    EXPECT_DOUBLE_EQ(c.p->to_normalized(c.plain), c.norm) << c.p->id();
    EXPECT_DOUBLE_EQ(c.p->from_normalized(c.norm), c.plain) << c.p->id();
    EXPECT_EQ(c.p->step_count(), c.steps);
  }
  // Each default sits at the middle: 0 in -12..12, 1 in 0..2, and index 2 of 0..4.
  EXPECT_DOUBLE_EQ(f.default_normalized(), 0.5);
  EXPECT_DOUBLE_EQ(i.default_normalized(), 0.5);
  EXPECT_DOUBLE_EQ(e.default_normalized(), 0.5);
  // Stepped kinds snap to the nearest step.
  EXPECT_EQ(i.from_normalized(0.74), 1.0);
  EXPECT_EQ(i.from_normalized(0.76), 2.0);
}

TEST(Param, SetRefusesNonFiniteAndClampsTheRest) {
  auto f = Param::make_float("g", "Gain", -12, 12, 0, " dB", 0, {}, {});
  EXPECT_TRUE(f.set_plain(3.5));
  // NaN and infinities are refused with false and leave the value as it was.
  for (double bad : {kNaN, kInf, -kInf}) {
    EXPECT_FALSE(f.set_plain(bad));
    EXPECT_FALSE(f.set_normalized(bad));
    EXPECT_EQ(f.value(), 3.5);
  }
  // Finite values out of range are accepted and clamped: 1e300 becomes the maximum, and normalised
  // -5 becomes 0, which is -12.
  EXPECT_TRUE(f.set_plain(1e300));
  EXPECT_EQ(f.value(), 12.0);
  EXPECT_TRUE(f.set_normalized(-5));
  EXPECT_EQ(f.value(), -12.0);
  // Float parameters hold single-precision values.
  EXPECT_TRUE(f.set_plain(0.1));
  EXPECT_EQ(f.value(), static_cast<double>(0.1f));
  auto i = Param::make_int("os", "OS", 0, 2, 1, {}, {});
  // Int values round to the nearest step: 1.6 becomes 2 and -40 clamps to 0.
  EXPECT_TRUE(i.set_plain(1.6));
  EXPECT_EQ(i.int_value(), 2);
  EXPECT_TRUE(i.set_plain(-40));
  EXPECT_EQ(i.int_value(), 0);
}

TEST(Param, StandardTextsOfSwitchesAndEnumerations) {
  auto b = Param::make_bool("on", "On", true);
  auto e = Param::make_enum("m", "Mode", {{"Link", "link"}, {"Stereo", "stereo"}}, 0);
  // A bool reads "On" or "Off"; an enum reads as its display name, not its key.
  EXPECT_EQ(b.text_for_normalized(1.0), "On");
  EXPECT_EQ(b.text_for_normalized(0.0), "Off");
  EXPECT_EQ(e.text_for_normalized(1.0), "Stereo");
  // Bool text is trimmed of surrounding spaces before matching, and unknown words give nullopt.
  EXPECT_EQ(b.plain_for_text(" off "), 0.0);
  EXPECT_EQ(b.plain_for_text("On"), 1.0);
  EXPECT_EQ(b.plain_for_text("maybe"), std::nullopt);
  // An enum accepts either its key ("stereo") or its display name ("Link").
  EXPECT_EQ(e.plain_for_text("stereo"), 1.0);
  EXPECT_EQ(e.plain_for_text("Link"), 0.0);
  EXPECT_EQ(e.plain_for_text("mono"), std::nullopt);
}

TEST(Param, CallbacksAndUnitMakeTheText) {
  // The formatter makes the number text and the unit " dB" is appended after it. The parser's
  // result is clamped, and a NaN from it is refused.
  auto f = Param::make_float(
      "g", "Gain", -12, 12, 0, " dB", 0, [](double v) { return std::to_string(static_cast<int>(v)); },
      [](std::string_view t) -> std::optional<double> {
        if (t == "nan") return kNaN;
        if (t == "big") return 99.0;
        return std::nullopt;
      });
  EXPECT_EQ(f.text_for_plain(5.0), "5 dB");
  EXPECT_EQ(f.plain_for_text("big"), 12.0);  // clamped
  EXPECT_EQ(f.plain_for_text("nan"), std::nullopt);  // a NaN never becomes a value
  EXPECT_EQ(f.plain_for_text("x"), std::nullopt);
}

TEST(Param, TaggedValuesFitTheKind) {
  auto f = Param::make_float("g", "Gain", -12, 12, 0, " dB", 0, {}, {});
  auto i = Param::make_int("os", "OS", 0, 2, 1, {}, {});
  auto b = Param::make_bool("on", "On", true);
  auto e = Param::make_enum("m", "Mode", {{"Link", "link"}, {"Stereo", "stereo"}}, 0);
  // A float is tagged as a 32-bit float, an int as int32, a bool as bool, and an enum as its key
  // string.
  EXPECT_EQ(f.to_tagged(0.25), TaggedValue(0.25f));
  EXPECT_EQ(i.to_tagged(2), TaggedValue(std::int32_t{2}));
  EXPECT_EQ(b.to_tagged(0), TaggedValue(false));
  EXPECT_EQ(e.to_tagged(1), TaggedValue(std::string("stereo")));
  EXPECT_EQ(f.plain_for_tagged(1.5f), 1.5);
  // Reading a tag back refuses a wrong type or a non-finite float and clamps the rest, so int 7
  // becomes 2.
  EXPECT_EQ(f.plain_for_tagged(std::numeric_limits<float>::infinity()), std::nullopt);
  EXPECT_EQ(f.plain_for_tagged(std::int32_t{1}), std::nullopt);
  EXPECT_EQ(i.plain_for_tagged(std::int32_t{7}), 2.0);
  // A bool does not accept the string "true", and an enum accepts only its key, not its display
  // name.
  EXPECT_EQ(b.plain_for_tagged(std::string("true")), std::nullopt);
  EXPECT_EQ(e.plain_for_tagged(std::string("stereo")), 1.0);
  EXPECT_EQ(e.plain_for_tagged(std::string("Stereo")), std::nullopt);
}

}  // namespace
}  // namespace pfw
