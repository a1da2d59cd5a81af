// The preset document: the writer's exact layout, the factory texts, the reader's checks.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <random>
#include <string>

#include "preset_fixture.hpp"
#include "vrk-common/preset/preset_json.hpp"

namespace vrk {
namespace {

using test::product_spec;

// The writer's whole output is compared byte for byte. Escaping, member order, the tagged value
// objects, the float spelling and the two-space indent are all fixed by the golden text below.
TEST(PresetWriter, GoldenText) {
    Preset p;
    p.plugin = "com.example.test.plugin";
    // The quote, tab and backslash must come out as the escapes \", \t and \\, which the golden
    // name line shows.
    p.name = "A \"q\"\tb\\";
    p.category = "Mix";
    p.note = std::string("x\x01y");
    // Inserted out of order: the writer emits byte-wise id order.
    p.params.emplace("xfmr", PresetValue{true});
    p.params.emplace("os", PresetValue{std::int32_t{2}});
    p.params.emplace("mode", PresetValue{std::string("stereo")});
    // "l_band_2" and "l_band_10" test byte-wise ordering: '1' sorts before '2', so l_band_10 is
    // written first, not in numeric order.
    p.params.emplace("l_band_2", PresetValue{-3.5f});
    p.params.emplace("l_band_10", PresetValue{12.0f});
    // The golden text expects the short spelling 0.5514 for this float, not the longer digit run
    // its double widening would print.
    p.params.emplace("r_level", PresetValue{0.5514f});
    // Negative zero keeps its sign and is written -0.0. Whole-valued floats such as 12.0 keep a
    // ".0", so they still read back as f32.
    p.params.emplace("r_band_3", PresetValue{-0.0f});
    // The fixed header order is format, format_version, plugin, name, category, note, then params.
    // Each value is an object with exactly one type tag, and the text ends with "}" and no
    // newline.
    const std::string golden = R"({
  "format": "kuv-preset",
  "format_version": 1,
  "plugin": "com.example.test.plugin",
  "name": "A \"q\"\tb\\",
  "category": "Mix",
  "note": "x\u0001y",
  "params": {
    "l_band_10": {
      "f32": 12.0
    },
    "l_band_2": {
      "f32": -3.5
    },
    "mode": {
      "string": "stereo"
    },
    "os": {
      "i32": 2
    },
    "r_band_3": {
      "f32": -0.0
    },
    "r_level": {
      "f32": 0.5514
    },
    "xfmr": {
      "bool": true
    }
  }
})";
    const auto text = write_preset(p);
    // The failure message prints the writer's error text, so a refused value names itself in the
    // test output.
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, golden);
}

// With no parameters, params is written as {} on one line instead of an opened and closed block.
// The text still ends in a bare "}" with no newline.
TEST(PresetWriter, EmptyParamsIsOneLine) {
    Preset p;
    p.plugin = "p";
    const auto text = write_preset(p);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->ends_with("  \"params\": {}\n}")) << *text;
}

// Init is the product spec's defaults: 66 values, with the power switch left out. Writing it and
// reading it back must give an equal Preset.
TEST(PresetWriter, InitPresetReadsBackEqualAndHoldsEveryParameterButPower) {
    const Preset init = init_preset(product_spec());
    EXPECT_EQ(init.name, "Init");
    EXPECT_EQ(init.category, "Init");
    EXPECT_EQ(init.note, "Default state.");
    ASSERT_EQ(init.params.size(), 66u);
    EXPECT_FALSE(init.params.contains("power"));
    const auto text = write_preset(init);
    ASSERT_TRUE(text.has_value());
    // The trailing comma shows that l_level is not the last entry in the params block.
    EXPECT_NE(text->find("    \"l_level\": {\n      \"f32\": 0.5514\n    },"), std::string::npos);
    // xsat sorts last byte-wise, so its entry is followed directly by the closing of params and of
    // the document.
    EXPECT_NE(text->find("    \"xsat\": {\n      \"string\": \"p6\"\n    }\n  }\n}"), std::string::npos);
    // A zero gain is written 0.0. Byte order then puts l_band_10 directly after l_band_1.
    EXPECT_NE(text->find("    \"l_band_1\": {\n      \"f32\": 0.0\n    },\n    \"l_band_10\""), std::string::npos);
    // The round trip goes through the reader with the same spec, so every written tag and value
    // must pass the reader's checks.
    const auto back = parse_preset(product_spec(), *text);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, init);
}

TEST(PresetWriter, RefusesValuesThatWouldNotReadBack) {
    // Positive infinity, negative infinity and NaN have no JSON number form. The writer refuses
    // each one, and the error names the offending id.
    for (const float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()}) {
        Preset p;
        p.params.emplace("l_band_4", PresetValue{bad});
        const auto text = write_preset(p);
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error(), "zápis: hodnota parametra l_band_4 nie je konečné číslo");
    }
    Preset p;
    // A lone 0xC3 starts a two-byte UTF-8 sequence that never finishes. Invalid UTF-8 in any text
    // field makes the write fail.
    p.name = "\xC3";
    EXPECT_FALSE(write_preset(p).has_value());
}

// The embedded factory documents give the table's band gains, on both sides, and nothing else.
TEST(FactoryPresets, TextsGiveTheTablesValues) {
    // One expected factory preset: its header texts and the band gains it sets, with the same gain
    // applied to both the l_ and r_ side.
    struct Row {
        std::string_view name, category, note;
        std::vector<std::pair<int, float>> bands;
    };
    // Telephone cuts bands 1 to 9 and 24 to 29 by 12 dB and shapes 10 to 12 and 19 to 23. Bands 13
    // to 18 are absent from the document, not written as 0.
    std::vector<std::pair<int, float>> telephone;
    for (int k = 1; k <= 9; ++k) telephone.emplace_back(k, -12.0f);
    for (auto [k, g] : {std::pair{10, -9.0f}, {11, -6.0f}, {12, -3.0f}, {19, 3.0f}, {20, 4.0f}, {21, 4.0f},
                        {22, 2.0f}, {23, -6.0f}})
        telephone.emplace_back(k, g);
    for (int k = 24; k <= 29; ++k) telephone.emplace_back(k, -12.0f);
    // Rows are matched to factory_texts by index, so this order must follow the order of the
    // embedded texts.
    const std::vector<Row> table = {
        {"Air", "Mastering", "Gentle lift of the top octave.", {{26, 1.5f}, {27, 2.5f}, {28, 3.5f}, {29, 3.0f}}},
        {"Loudness", "Mastering", "Low and high ends raised, mids untouched.",
         {{1, 4.0f}, {2, 4.0f}, {3, 3.5f}, {4, 3.0f}, {5, 2.0f}, {6, 1.0f}, {25, 1.5f}, {26, 2.5f}, {27, 3.0f},
          {28, 3.5f}, {29, 3.0f}}},
        {"Mud Cut", "Mix", "Low-mid congestion pulled back.",
         {{9, -2.0f}, {10, -3.0f}, {11, -3.5f}, {12, -2.5f}, {13, -1.0f}}},
        {"Presence", "Mix", "Upper-mid forward, for vocals and leads.",
         {{20, 1.5f}, {21, 2.5f}, {22, 3.0f}, {23, 2.0f}, {24, 1.0f}}},
        {"Telephone", "Effect", "Narrow band-pass voice.", telephone},
    };
    const auto& preset_spec = product_spec();
    ASSERT_EQ(preset_spec.factory_texts.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& row = table[i];
        const auto text = preset_spec.factory_texts[i];
        // Like the writer's output, a factory text has no trailing newline.
        EXPECT_FALSE(text.ends_with('\n')) << row.name;
        // The plugin member must sit on its own line after exactly one space of indent and carry
        // the build's plugin id. Two spaces would fail this search.
        EXPECT_NE(text.find(fmt::format("\n \"plugin\": \"{}\",\n", VRK_H47_PLUGIN_ID)), std::string_view::npos);
        const auto p = parse_preset(preset_spec, text);
        ASSERT_TRUE(p.has_value()) << row.name << ": " << p.error();
        EXPECT_EQ(p->name, row.name);
        EXPECT_EQ(p->category, row.category);
        EXPECT_EQ(p->note, row.note);
        // Only the listed bands may appear. Any extra id in a factory text, even one at its
        // default, makes the map comparison fail.
        ParamValues expected;
        for (const auto& [k, g] : row.bands) {
            expected.emplace(fmt::format("l_band_{}", k), PresetValue{g});
            expected.emplace(fmt::format("r_band_{}", k), PresetValue{g});
        }
        EXPECT_EQ(p->params, expected) << row.name;
    }
    // factory_presets puts Init first, followed by the five embedded texts, giving 6 entries. None
    // of them is a user entry or has a file path.
    const auto entries = factory_presets(preset_spec);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].name, "Init");
    for (const auto& e : entries) {
        EXPECT_FALSE(e.user);
        EXPECT_FALSE(e.path.has_value());
    }
}

// Replaces every %ID% placeholder (4 bytes) with the build's plugin id, searching again after each
// replacement.
std::string with_id(std::string_view text) {
    std::string out(text);
    for (auto at = out.find("%ID%"); at != std::string::npos; at = out.find("%ID%"))
        out.replace(at, 4, VRK_H47_PLUGIN_ID);
    return out;
}

// Builds balanced brackets, for example nested(3) gives "[[[]]]", to probe the reader's nesting
// limit.
std::string nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "[";
    for (int i = 0; i < depth; ++i) s += "]";
    return s;
}

struct ReaderCase {
    std::string what;
    std::string text;
    // The error field is matched as a prefix, so a bare BAD only demands that the document was
    // rejected as malformed.
    std::string error;  // empty: reads; else the error text starts with this
};

class PresetReader : public ::testing::TestWithParam<ReaderCase> {};

// Each case parses its text against the product spec. It expects success, or a failure whose
// message starts with the given prefix.
TEST_P(PresetReader, Case) {
    const auto& c = GetParam();
    const auto p = parse_preset(product_spec(), c.text);
    if (c.error.empty()) {
        EXPECT_TRUE(p.has_value()) << p.error();
    } else {
        ASSERT_FALSE(p.has_value());
        EXPECT_TRUE(p.error().starts_with(c.error)) << p.error();
        // Malformed-document errors, the BAD prefix, must also carry a " at line " position.
        // Semantic rejections such as a foreign plugin do not need one.
        if (c.error.starts_with("poškodený")) {
            EXPECT_NE(p.error().find(" at line "), std::string::npos);
        }
    }
}

// The header members without braces. doc() wraps them with extra members, and with_params() adds a
// params object. For example, with_params("") gives {HEAD,"params":{}} with the id filled in.
const std::string HEAD = R"("format":"kuv-preset","format_version":1,"plugin":"%ID%","name":"n")";
std::string doc(std::string_view members) { return with_id("{" + HEAD + std::string(members) + "}"); }
// The doubled braces are fmt's escape for literal { and }; the single pair in the middle takes the
// params text.
std::string with_params(std::string_view params) { return doc(fmt::format(R"(,"params":{{{}}})", params)); }
const std::string BAD = "poškodený preset: ";

// The cases pin the reader's rules. Members may come in any order, and unknown members of any
// shape are skipped. Duplicates are rejected. Versions 0 and 1 read, larger u32 versions get the
// newer-version error, and anything outside u32 or not an integer is malformed. Nesting of 100
// levels reads but 200 hits the recursion limit. A seven-element array form is also accepted.
INSTANTIATE_TEST_SUITE_P(
    Documents, PresetReader,
    ::testing::Values(
        ReaderCase{"minimal", with_params(""), ""},
        ReaderCase{"extra member of any shape", doc(R"(,"comment":{"a":[1,2.5,{"b":null,"b":true}]},"params":{})"), ""},
        ReaderCase{"members in any order",
                   with_id(R"({"params":{},"name":"n","plugin":"%ID%","format_version":1,"format":"kuv-preset"})"), ""},
        ReaderCase{"missing name", with_id(R"({"format":"kuv-preset","format_version":1,"plugin":"%ID%","params":{}})"),
                   BAD + "missing field `name`"},
        ReaderCase{"missing params", doc(""), BAD + "missing field `params`"},
        ReaderCase{"duplicate member", doc(R"(,"name":"m","params":{})"), BAD + "duplicate field `name`"},
        ReaderCase{"version 0", with_id(R"({"format":"kuv-preset","format_version":0,"plugin":"%ID%","name":"n","params":{}})"), ""},
        ReaderCase{"version 2", with_id(R"({"format":"kuv-preset","format_version":2,"plugin":"%ID%","name":"n","params":{}})"),
                   "preset je z novšej verzie pluginu"},
        ReaderCase{"version u32 max", with_id(R"({"format":"kuv-preset","format_version":4294967295,"plugin":"%ID%","name":"n","params":{}})"),
                   "preset je z novšej verzie pluginu"},
        ReaderCase{"version 1.0", with_id(R"({"format":"kuv-preset","format_version":1.0,"plugin":"%ID%","name":"n","params":{}})"), BAD},
        ReaderCase{"version -1", with_id(R"({"format":"kuv-preset","format_version":-1,"plugin":"%ID%","name":"n","params":{}})"), BAD},
        ReaderCase{"version 2^32", with_id(R"({"format":"kuv-preset","format_version":4294967296,"plugin":"%ID%","name":"n","params":{}})"), BAD},
        ReaderCase{"version as text", with_id(R"({"format":"kuv-preset","format_version":"1","plugin":"%ID%","name":"n","params":{}})"), BAD},
        ReaderCase{"format and plugin wrong", R"({"format":"other","format_version":1,"plugin":"x.y","name":"n","params":{}})",
                   "toto nie je preset KUV"},
        ReaderCase{"format in other case", with_id(R"({"format":"KUV-preset","format_version":1,"plugin":"%ID%","name":"n","params":{}})"),
                   "toto nie je preset KUV"},
        ReaderCase{"foreign plug-in", R"({"format":"kuv-preset","format_version":1,"plugin":"com.other.thing","name":"n","params":{}})",
                   "preset patrí inému pluginu (com.other.thing)"},
        ReaderCase{"byte-order mark", "\xEF\xBB\xBF" + with_params(""), BAD},
        ReaderCase{"nesting 200 deep", doc(R"(,"x":)" + nested(200) + R"(,"params":{})"), BAD + "recursion limit"},
        ReaderCase{"nesting 100 deep", doc(R"(,"x":)" + nested(100) + R"(,"params":{})"), ""},
        ReaderCase{"lone high surrogate", with_id(R"({"format":"kuv-preset","format_version":1,"plugin":"%ID%","name":"\ud800","params":{}})"), BAD},
        ReaderCase{"lone low surrogate", with_id(R"({"format":"kuv-preset","format_version":1,"plugin":"%ID%","name":"a\udc00","params":{}})"), BAD},
        ReaderCase{"surrogate pair", with_id(R"({"format":"kuv-preset","format_version":1,"plugin":"%ID%","name":"\ud83c\udfb5","params":{}})"), ""},
        ReaderCase{"invalid UTF-8 in a text", with_id("{\"format\":\"kuv-preset\",\"format_version\":1,\"plugin\":\"%ID%\",\"name\":\"\xC3\x28\",\"params\":{}}"), BAD},
        ReaderCase{"invalid UTF-8 outside texts", with_params("") + "\xFF", BAD},
        ReaderCase{"trailing garbage", with_params("") + " x", BAD},
        ReaderCase{"two documents", with_params("") + with_params(""), BAD},
        ReaderCase{"white space around", " \n\t" + with_params("") + "\r\n ", ""},
        ReaderCase{"empty text", "", BAD},
        ReaderCase{"only white space", "  \n", BAD},
        ReaderCase{"a number", "1", BAD + "invalid type: integer `1`, expected struct Preset"},
        ReaderCase{"null", "null", BAD + "invalid type: null, expected struct Preset"},
        ReaderCase{"truncated", with_params("").substr(0, 40), BAD},
        ReaderCase{"array form", with_id(R"(["kuv-preset",1,"%ID%","n","c","note",{"os":{"i32":2}}])"), ""},
        ReaderCase{"array without params", with_id(R"(["kuv-preset",1,"%ID%","n","c"])"), BAD + "invalid length 6, expected struct Preset with 7 elements"},
        ReaderCase{"array after name", with_id(R"(["kuv-preset",1,"%ID%","n"])"), BAD + "invalid length 6"},
        ReaderCase{"array of two", R"(["kuv-preset",1])", BAD + "invalid length 2"},
        ReaderCase{"empty array", "[]", BAD + "invalid length 0"},
        ReaderCase{"array of eight", with_id(R"(["kuv-preset",1,"%ID%","n","c","note",{},1])"), BAD},
        ReaderCase{"f32 null", with_params(R"("l_band_1":{"f32":null})"), BAD},
        ReaderCase{"f32 1e39", with_params(R"("l_band_1":{"f32":1e39})"), BAD},
        ReaderCase{"f32 -1e39", with_params(R"("l_band_1":{"f32":-1e39})"), BAD},
        ReaderCase{"f32 huge integer", with_params(R"("l_band_1":{"f32":123456789012345678901234567890123456789012})"), BAD},
        ReaderCase{"f32 integer", with_params(R"("l_band_1":{"f32":3})"), ""},
        ReaderCase{"f32 text", with_params(R"("l_band_1":{"f32":"3"})"), BAD},
        ReaderCase{"i32 1.0", with_params(R"("os":{"i32":1.0})"), BAD},
        ReaderCase{"i32 2^31", with_params(R"("os":{"i32":2147483648})"), BAD},
        ReaderCase{"i32 -2^31", with_params(R"("os":{"i32":-2147483648})"), ""},
        ReaderCase{"i32 below -2^31", with_params(R"("os":{"i32":-2147483649})"), BAD},
        ReaderCase{"bool as number", with_params(R"("xfmr":{"bool":1})"), BAD},
        ReaderCase{"string as number", with_params(R"("mode":{"string":1})"), BAD},
        ReaderCase{"unknown tag", with_params(R"("l_band_1":{"f64":1})"), BAD + "unknown variant `f64`, expected one of"},
        ReaderCase{"bare tag", with_params(R"("l_band_1":"f32")"), BAD},
        ReaderCase{"two tags", with_params(R"("l_band_1":{"f32":1,"i32":2})"), BAD},
        ReaderCase{"two equal tags", with_params(R"("l_band_1":{"f32":1,"f32":2})"), BAD},
        ReaderCase{"empty tag object", with_params(R"("l_band_1":{})"), BAD},
        ReaderCase{"value null", with_params(R"("l_band_1":null)"), BAD},
        ReaderCase{"params an array", doc(R"(,"params":[])"), BAD},
        ReaderCase{"name a number", with_id(R"({"format":"kuv-preset","format_version":1,"plugin":"%ID%","name":5,"params":{}})"), BAD}),
    [](const auto& test_info) {
        std::string n;
        // gtest parameter names allow only letters, digits and underscores, so "version 1.0"
        // becomes "version_1_0". The unsigned char cast keeps isalnum defined for bytes above 127.
        for (const char c : test_info.param.what) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return n;
    });

// When an id repeats, the later value wins, so l_band_1 ends up -2.5. The value 16777217 is
// 2^24+1, which a float cannot hold, so it rounds to 16777216.0f.
TEST(PresetReader, ReadsValuesOptionalMembersAndRepeatedIds) {
    const auto p = parse_preset(
        product_spec(),
        with_params(R"("l_band_1":{"f32":3},"os":{"i32":-7},"xfmr":{"bool":false},"mode":{"string":"stereo"},)"
                    R"("l_band_2":{"f32":16777217},"l_band_1":{"f32":-2.5e0})"));
    ASSERT_TRUE(p.has_value()) << p.error();
    // category and note are optional and read as empty strings when absent.
    EXPECT_EQ(p->category, "");
    EXPECT_EQ(p->note, "");
    const ParamValues expected = {{"l_band_1", PresetValue{-2.5f}},
                                  {"l_band_2", PresetValue{16777216.0f}},
                                  {"mode", PresetValue{std::string("stereo")}},
                                  {"os", PresetValue{std::int32_t{-7}}},
                                  {"xfmr", PresetValue{false}}};
    EXPECT_EQ(p->params, expected);
}

// An unknown top-level member must change nothing in the result, not merely be tolerated.
TEST(PresetReader, ExtraMemberReadsAsIfAbsent) {
    const auto with = parse_preset(product_spec(), doc(R"(,"comment":"hi","params":{"os":{"i32":0}})"));
    const auto without = parse_preset(product_spec(), doc(R"(,"params":{"os":{"i32":0}})"));
    ASSERT_TRUE(with && without);
    EXPECT_EQ(*with, *without);
}

TEST(PresetReader, FaultPositionNamesLineAndColumn) {
    const auto p = parse_preset(product_spec(), "{\n  \"format\": \"kuv-preset\",\n  \"name\": x\n}");
    ASSERT_FALSE(p.has_value());
    EXPECT_NE(p.error().find("at line 3 column"), std::string::npos) << p.error();
}

}  // namespace
}  // namespace vrk

namespace vrk {
namespace {

// Damaged documents: every cut and many random byte changes give a value or an error text,
// never a crash or an exception.
TEST(PresetReader, DamagedDocumentsNeverThrow) {
    // The seed document is Init as the writer lays it out, so cuts and edits start from a valid
    // text.
    const std::string good = *write_preset(init_preset(product_spec()));
    // Prefixes taken every 7 bytes, starting with the empty text, exercise truncation at many
    // token boundaries.
    for (std::size_t cut = 0; cut < good.size(); cut += 7)
        EXPECT_NO_THROW((void)parse_preset(product_spec(), good.substr(0, cut)));
    // A fixed seed makes the 20000 rounds repeat exactly, so a failing text can be reproduced.
    std::mt19937 rng(99);
    // The alphabet mixes JSON punctuation, literal letters, escape starters, white space and bytes
    // that form valid or broken UTF-8, so edits tend to produce near-valid documents.
    const std::string_view alphabet = "{}[]\":,0123456789.eE+-truefalsnl\\u \n\xC3\xA9\xFF";
    for (int round = 0; round < 20000; ++round) {
        std::string text = good;
        // Each round changes one to four bytes at random positions. A position may be hit more
        // than once.
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int c = 0; c < changes; ++c)
            text[rng() % text.size()] = alphabet[rng() % alphabet.size()];
        std::expected<Preset, std::string> result;
        ASSERT_NO_THROW(result = parse_preset(product_spec(), text)) << text;
        // Any text that still parses must still name this product's plugin, since the reader
        // rejects foreign ids.
        if (result) {
            EXPECT_EQ(result->plugin, product_spec().plugin_id);
        }
    }
}

}  // namespace
}  // namespace vrk
