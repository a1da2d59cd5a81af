// Float values survive the document's text form bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <random>

#include <fmt/format.h>

#include "preset_fixture.hpp"
#include "vrk-common/preset/preset_json.hpp"

namespace vrk {
namespace {

// Comparing bit patterns tells -0.0 from 0.0, which == would treat as equal.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(FloatText, SpecialValuesRoundTripAndKeepAFraction) {
    // All mantissa bits set with a zero exponent: the largest subnormal.
    const float denorm_max = std::bit_cast<float>(std::uint32_t{0x007FFFFF});
    struct Case {
        float value;
        const char* text;  // nullptr: only the round trip is checked
    };
    // Whole numbers keep a ".0" and the exponent form still carries one, as in "1.0e+10"; the
    // extremes and subnormals are checked only for the round trip.
    const Case cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1.0f, "1.0"},
        {-12.0f, "-12.0"},
        {3.0f, "3.0"},
        {0.5514f, "0.5514"},
        {16777216.0f, "16777216.0"},
        {1e10f, "1.0e+10"},
        {FLT_MAX, nullptr},
        {-FLT_MAX, nullptr},
        {FLT_MIN, nullptr},
        {std::numeric_limits<float>::denorm_min(), nullptr},
        {-std::numeric_limits<float>::denorm_min(), nullptr},
        {denorm_max, nullptr},
        {0.1f, "0.1"},
    };
    for (const auto& c : cases) {
        const auto text = f32_to_json(c.value);
        ASSERT_TRUE(text.has_value()) << c.value;
        if (c.text) {
            EXPECT_EQ(*text, c.text);
        }
        const auto back = f32_from_json(*text);
        ASSERT_TRUE(back.has_value()) << *text;
        EXPECT_EQ(bits(*back), bits(c.value)) << *text;
    }
    // Infinity and NaN have no text form, so the writer returns no value.
    EXPECT_FALSE(f32_to_json(std::numeric_limits<float>::infinity()).has_value());
    EXPECT_FALSE(f32_to_json(std::numeric_limits<float>::quiet_NaN()).has_value());
}

// Values too large for float are refused, while values too small become zero with the sign kept.
TEST(FloatText, TokensBeyondTheFloatRange) {
    EXPECT_FALSE(f32_from_json("1e39").has_value());
    EXPECT_FALSE(f32_from_json("-3.5e38").has_value());
    EXPECT_FALSE(f32_from_json("1e99999").has_value());
    EXPECT_EQ(bits(*f32_from_json("1e-50")), bits(0.0f));
    EXPECT_EQ(bits(*f32_from_json("-1e-50")), bits(-0.0f));
    EXPECT_EQ(bits(*f32_from_json("1e-99999")), bits(0.0f));
    EXPECT_EQ(bits(*f32_from_json("-1E-99999")), bits(-0.0f));
    // 3.4028235e38 reads back as exactly FLT_MAX.
    EXPECT_EQ(*f32_from_json("3.4028235e38"), FLT_MAX);
}

// Every finite bit pattern must come back exactly; a fixed seed keeps failures reproducible.
TEST(FloatText, TenMillionRandomBitPatternsRoundTrip) {
    // About 1 in 256 patterns has an all-ones exponent (infinity or NaN), roughly 39,000 of ten
    // million, so the 9.9 million floor below leaves some margin.
    std::mt19937 rng(20261214);
    std::size_t checked = 0;
    for (std::size_t i = 0; i < 10'000'000; ++i) {
        const auto pattern = static_cast<std::uint32_t>(rng());
        const float value = std::bit_cast<float>(pattern);
        const auto text = f32_to_json(value);
        if (!std::isfinite(value)) {
            ASSERT_FALSE(text.has_value());
            continue;
        }
        ASSERT_TRUE(text.has_value());
        const auto back = f32_from_json(*text);
        ASSERT_TRUE(back.has_value()) << *text;
        ASSERT_EQ(bits(*back), pattern) << *text;
        // The text always contains a '.', even in exponent form.
        ASSERT_NE(text->find('.'), std::string::npos) << *text;
        ++checked;
    }
    EXPECT_GT(checked, 9'900'000u);
}

// Whole documents: what the writer emits, the reader gives back unchanged.
TEST(FloatText, DocumentsRoundTripBitForBit) {
    // 2000 random finite floats under ids p0 to p1999, written as one document and parsed back
    // against the product spec.
    std::mt19937 rng(7);
    Preset p;
    p.plugin = test::product_spec().plugin_id;
    // The non-ASCII name also passes through the writer and the parser.
    p.name = "Zvuk ľúbezný";
    for (int i = 0; i < 2000; ++i) {
        float v = 0.0f;
        do v = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        while (!std::isfinite(v));
        p.params.emplace(fmt::format("p{}", i), PresetValue{v});
    }
    const auto text = write_preset(p);
    ASSERT_TRUE(text.has_value());
    const auto back = parse_preset(test::product_spec(), *text);
    ASSERT_TRUE(back.has_value()) << back.error();
    ASSERT_EQ(back->params.size(), p.params.size());
    for (const auto& [id, v] : p.params)
        EXPECT_EQ(bits(std::get<float>(back->params.at(id))), bits(std::get<float>(v))) << id;
}

}  // namespace
}  // namespace vrk
