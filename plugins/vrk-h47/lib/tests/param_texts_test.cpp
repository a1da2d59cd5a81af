/*
 * Checks the text conversions of parameter values: band gain and output level to and from text,
 * and the level fader curve. It also covers the oversampling choice texts, band gain to fader
 * position, and the enum variant ids used for presets. Parsers return nullopt for text they refuse
 * and clamp numbers outside the range.
 */
#include "vrk-h47-plugin/param_texts.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace vrk_h47 {
namespace {

// Values always show a sign and one decimal. Anything that rounds to zero, -0.0 included, shows
// "+0.0". 0.05 rounds up to "+0.1".
TEST(BandText, ValueTexts) {
  struct Case { double v; const char* text; };
  for (const auto& c : {Case{0.04, "+0.0"}, Case{0.049, "+0.0"}, Case{-0.049, "+0.0"},
                        Case{-0.0, "+0.0"}, Case{-3.46, "-3.5"}, Case{12, "+12.0"},
                        Case{-12, "-12.0"}, Case{3.0, "+3.0"}, Case{0.05, "+0.1"}}) {
    EXPECT_EQ(format_band_gain(c.v), c.text) << c.v;
  }
}

// Surrounding spaces and a "dB" suffix are accepted, even repeated. Lower-case "db" is refused.
// Numbers clamp to ±12, so "20" gives 12 and "-99" gives -12. NaN, infinities, the overflowing
// "1e999" and a comma as decimal separator are refused.
TEST(BandText, TextInput) {
  struct Case { const char* text; std::optional<double> v; };
  for (const auto& c : {Case{"+3.0 dB", 3.0}, Case{"3dB", 3.0}, Case{"  -4.25  ", -4.25},
                        Case{"3.0dBdB", 3.0}, Case{"3 db", std::nullopt}, Case{"20", 12.0},
                        Case{"-99", -12.0}, Case{"abc", std::nullopt}, Case{"", std::nullopt},
                        Case{"dB", std::nullopt}, Case{"nan", std::nullopt},
                        Case{"inf", std::nullopt}, Case{"-infinity", std::nullopt},
                        Case{"1e999", std::nullopt}, Case{"3,5", std::nullopt}}) {
    EXPECT_EQ(parse_band_gain(c.text), c.v) << c.text;
  }
}

TEST(LevelText, CurveAndTexts) {
  EXPECT_NEAR(level_position_to_db(0.5514f), 0.0f, 2e-4f);
  EXPECT_NEAR(level_position_to_db(1.0f), 13.89f - 0.004439831f, 1e-5f);
  EXPECT_NEAR(level_position_to_db(0.0f), -16.35f - 0.004439831f, 1e-5f);
  EXPECT_NEAR(level_position_to_db(0.5f), -1.26f - 0.004439831f, 1e-5f);
  EXPECT_NEAR(level_position_to_db(0.975f), (13.89f + 11.68f) / 2 - 0.004439831f, 1e-5f);
  EXPECT_EQ(level_position_to_db(2.0f), level_position_to_db(1.0f));
  EXPECT_EQ(level_position_to_db(-1.0f), level_position_to_db(0.0f));
  struct Case { double pos; const char* text; };
  for (const auto& c : {Case{1.0, "+13.9 dB"}, Case{0.0, "-16.4 dB"},
                        Case{static_cast<double>(0.5514f), "+0.0 dB"}, Case{0.5, "-1.3 dB"}}) {
    EXPECT_EQ(format_level(c.pos), c.text) << c.pos;
  }
}

// parse_level returns a fader position, not dB. Targets beyond the curve clamp to the ends: +20 dB
// gives 1.0 and -40 gives 0.0. A bare sign, a double sign or two decimal points are refused.
TEST(LevelText, TextInputBisects) {
  EXPECT_NEAR(*parse_level("0 dB"), 0.5514, 1e-6);
  EXPECT_NEAR(*parse_level("+20 dB"), 1.0, 1e-8);
  EXPECT_NEAR(*parse_level("-40"), 0.0, 1e-8);
  EXPECT_NEAR(level_position_to_db(static_cast<float>(*parse_level(" +3.5 dB"))), 3.5f, 1e-4f);
  for (const char* bad : {"", "dB", "abc", "+", "-", "1.2.3", "--3"}) {
    EXPECT_EQ(parse_level(bad), std::nullopt) << bad;
  }
}

// For positions 0.00 to 1.00 in steps of 0.01, formatting, parsing and formatting again gives the
// same text.
TEST(LevelText, RoundTripsThroughText) {
  for (int k = 0; k <= 100; ++k) {
    const double pos = k / 100.0;
    const auto text = format_level(pos);
    const auto back = parse_level(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(format_level(*back), text);
  }
}

// Values of 0 and below show OFF, 1 shows 2×, and 2 and above show 4×.
TEST(OversamplingText, ValueTexts) {
  EXPECT_EQ(format_oversampling(0), "OFF");
  EXPECT_EQ(format_oversampling(-1), "OFF");
  EXPECT_EQ(format_oversampling(1), "2\u00d7");
  EXPECT_EQ(format_oversampling(2), "4\u00d7");
  EXPECT_EQ(format_oversampling(7), "4\u00d7");
}

TEST(OversamplingText, TextInput) {
  struct Case { const char* text; std::optional<double> v; };
  // "off" is accepted in any case, and "1" also means off. The factors 2 and 4 may carry a plus
  // sign, spaces and an x or × suffix, even a repeated one. Upper-case X, 0, 3, 8, negatives,
  // decimals and overflowing numbers are refused.
  for (const auto& c : {Case{"off", 0}, Case{"OFF", 0}, Case{" Off ", 0}, Case{"1", 0},
                        Case{"2x", 1}, Case{"4\u00d7", 2}, Case{"+4", 2}, Case{"2 x", 1},
                        Case{"4xx", 2}, Case{"3", std::nullopt}, Case{"8", std::nullopt},
                        Case{"-2", std::nullopt}, Case{"x", std::nullopt},
                        Case{"2X", std::nullopt}, Case{"0", std::nullopt}, Case{"+", std::nullopt},
                        Case{"-", std::nullopt}, Case{"99999999999999999999999", std::nullopt},
                        Case{"offf", std::nullopt}, Case{"2.0", std::nullopt}}) {
    EXPECT_EQ(parse_oversampling(c.text), c.v) << c.text;
  }
  // Every text made by format_oversampling parses back to its value.
  for (double v : {0.0, 1.0, 2.0}) EXPECT_EQ(parse_oversampling(format_oversampling(v)), v);
}

TEST(BandText, FaderPosition) {
  EXPECT_EQ(band_gain_to_position(-12), 0.0);
  EXPECT_EQ(band_gain_to_position(0), 0.5);
  // Gains above the top clamp to position 1.0.
  EXPECT_EQ(band_gain_to_position(30), 1.0);
}

TEST(PresetHook, EnumVariantIds) {
  // "mode" has two variants and "xsat" has five, and "l_xsat" gives the same five. "r_mode", "os"
  // and the wrongly cased "Mode" give an empty list.
  EXPECT_EQ(enum_variant_ids("mode").size(), 2u);
  EXPECT_EQ(enum_variant_ids("mode")[1], "stereo");
  EXPECT_EQ(enum_variant_ids("xsat").size(), 5u);
  EXPECT_EQ(enum_variant_ids("l_xsat").size(), 5u);
  EXPECT_EQ(enum_variant_ids("xsat")[0], "m12");
  EXPECT_TRUE(enum_variant_ids("r_mode").empty());
  EXPECT_TRUE(enum_variant_ids("os").empty());
  EXPECT_TRUE(enum_variant_ids("Mode").empty());
}

}  // namespace
}  // namespace vrk_h47
