/*
 * Checks the saved state of TestParams. Saving produces a fixed JSON document. parse_state
 * validates a text against the ParamMap, and only a parsed document goes to apply_state. The tests
 * cover the document's exact shape, byte-identical re-saves, exact float round trips, ignoring
 * unknown members, resetting missing parameters to their defaults, clamping, refused texts leaving
 * everything unchanged, and random or mutated input.
 */
#include "pfw/state.hpp"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "test_params.hpp"

namespace pfw {
namespace {

struct StateFixture : ::testing::Test {
  TestParams params;
  // Members are initialised in declaration order, so params exists before the map is built from
  // it; value() assumes the build succeeds.
  ParamMap map = ParamMap::build(params).value();

  std::string save() const { return save_state(map, params, "1.2.3"); }
  // Parsing happens first and applying only on success, so a refused text never touches params.
  bool load(std::string_view text) {
    auto doc = parse_state(map, text);
    if (!doc) return false;
    apply_state(map, params, *doc);
    return true;
  }
  void change_everything() {
    params.gain.set_plain(-3.3);
    params.os.set_plain(2);
    params.on.set_plain(0);
    params.mode.set_plain(1);
    // The note holds quotes and non-ASCII bytes to exercise escaping in the saved text.
    params.note = "changed \"note\" \xc3\xa1";
  }
};

TEST_F(StateFixture, DocumentShape) {
  // Keys are sorted at each level with no whitespace. Each parameter is an object with one tag
  // naming its stored type, and the enum is stored as its key.
  EXPECT_EQ(save(),
            R"({"fields":{"note":"hello"},"params":{"gain":{"f32":0.0},"mode":{"string":"link"},)"
            R"("on":{"bool":true},"os":{"i32":1}},"version":"1.2.3"})");
}

TEST_F(StateFixture, SaveLoadSaveIsByteIdentical) {
  // The text is loaded into a separate instance and saved again, so the test depends on nothing
  // left over in the first one.
  change_everything();
  const auto first = save();
  TestParams other;
  auto other_map = ParamMap::build(other).value();
  auto doc = parse_state(other_map, first);
  ASSERT_TRUE(doc.has_value()) << doc.error();
  EXPECT_EQ(doc->version, "1.2.3");
  apply_state(other_map, other, *doc);
  EXPECT_EQ(save_state(other_map, other, "1.2.3"), first);
  // Gain keeps single precision, so -3.3 comes back as the float nearest to it.
  EXPECT_EQ(other.gain.value(), static_cast<double>(-3.3f));
  EXPECT_EQ(other.note, params.note);
}

TEST_F(StateFixture, EveryFloatSurvivesExactly) {
  // A fixed seed keeps the 2000 values the same on every run; each must come back bit-equal.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-12.0f, 12.0f);
  for (int k = 0; k < 2000; ++k) {
    const float v = d(rng);
    params.gain.set_plain(v);
    const auto text = save();
    // Zeroing before the load proves the load is what restores the value.
    params.gain.set_plain(0);
    ASSERT_TRUE(load(text));
    ASSERT_EQ(params.gain.float_value(), v);
  }
}

TEST_F(StateFixture, UnknownIdsAndMembersAreIgnoredMissingOnesGoToDefaults) {
  change_everything();
  // Unknown parameter ids, whatever their content, the unknown field "other" and the top-level
  // "extra" are all ignored.
  ASSERT_TRUE(load(R"({"params":{"gain":{"f32":5},"future":{"f32":1e30},"x":{"weird":[]}},)"
                   R"("fields":{"other":1},"extra":[1,2]})"));
  EXPECT_EQ(params.gain.value(), 5.0);
  // os, on and mode are missing from the document, so they return to their defaults 1, true and
  // "link" despite change_everything.
  EXPECT_EQ(params.os.value(), 1.0);
  EXPECT_EQ(params.on.value(), 1.0);
  EXPECT_EQ(params.mode.value(), 0.0);
}

TEST_F(StateFixture, OutOfRangeValuesAreClamped) {
  // 1e30 is still finite as f32 and clamps to 12, while -9 clamps to 0.
  ASSERT_TRUE(load(R"({"params":{"gain":{"f32":1e30},"os":{"i32":-9}}})"));
  EXPECT_EQ(params.gain.value(), 12.0);
  EXPECT_EQ(params.os.value(), 0.0);
}

TEST_F(StateFixture, RefusedDocumentsChangeNothing) {
  change_everything();
  const auto before = save();
  // A document is refused when it is not an object, lacks "params", has a wrong type or tag, has a
  // value out of the tag's type, has a duplicate key at the document, params or fields level, has
  // a non-string version, or has non-object fields.
  const char* bad[] = {
      "",
      "[]",
      "{}",
      R"({"params":[]})",
      R"({"params":{"gain":{"f32":1e39}}})",              // not finite as f32
      R"({"params":{"gain":{"f32":"1"}}})",               // wrong type
      R"({"params":{"gain":{"i32":1}}})",                 // wrong tag
      R"({"params":{"gain":{"f32":1,"i32":1}}})",         // two tags
      R"({"params":{"os":{"i32":4294967296}}})",          // not a 32-bit integer
      R"({"params":{"os":{"i32":1.5}}})",
      R"({"params":{"on":{"bool":1}}})",
      R"({"params":{"mode":{"string":"mono"}}})",
      R"({"params":{"gain":{"f32":1},"gain":{"f32":2}}})",  // duplicate id
      R"({"params":{},"params":{}})",
      R"({"params":{"os":{"i32":2}},"version":3})",
      R"({"params":{"os":{"i32":2}},"fields":[]})",
      R"({"params":{"os":{"i32":2}},"fields":{"note":"a","note":"b"}})",
  };
  for (const char* text : bad) {
    auto doc = parse_state(map, text);
    EXPECT_FALSE(doc.has_value()) << text;
    // Comparing the full save shows that nothing changed, fields included.
    EXPECT_EQ(save(), before) << text;
  }
  // The field hook was never called, so no refused document reached apply.
  EXPECT_EQ(params.fields_loaded, 0);
}

TEST_F(StateFixture, DuplicateInsideAFieldSkipsOnlyThatField) {
  params.note = "kept";
  // A duplicate inside one field's value does not refuse the document: os still becomes 2, and
  // only note keeps its old value.
  ASSERT_TRUE(load(R"({"params":{"os":{"i32":2}},"fields":{"note":{"a":1,"a":2}}})"));
  EXPECT_EQ(params.os.value(), 2.0);
  EXPECT_EQ(params.note, "kept");
}

TEST_F(StateFixture, OneMegabyteOfRandomBytesIsRefused) {
  change_everything();
  const auto before = save();
  std::mt19937 rng(11);
  // One MiB of random bytes, from a fixed seed.
  std::string junk(1 << 20, '\0');
  for (auto& c : junk) c = static_cast<char>(rng());
  EXPECT_FALSE(parse_state(map, junk).has_value());
  // Random bytes that start like a document.
  junk.replace(0, 11, R"({"params":{)");
  EXPECT_FALSE(parse_state(map, junk).has_value());
  // One byte over kMaxStateBytes is refused.
  EXPECT_FALSE(parse_state(map, std::string(kMaxStateBytes + 1, ' ')).has_value());
  EXPECT_EQ(save(), before);
}

TEST_F(StateFixture, MutatedValidStatesNeverHarm) {
  change_everything();
  const auto valid = save();
  std::mt19937 rng(3);
  const std::string alphabet = "{}[]\":,0123456789.eE+-truefalsnl \\x";
  for (int k = 0; k < 3000; ++k) {
    std::string text = valid;
    // Each mutant gets 1 to 4 edits: replace a byte, erase up to 8 bytes, insert a byte, or
    // truncate. The alphabet is JSON tokens, so mutants stay close to valid.
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % text.size();
      switch (rng() % 4) {
        case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: text.erase(at, 1 + rng() % 8); break;
        case 2: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        default: text.resize(at); break;
      }
      // An empty text would make rng() % text.size() divide by zero, so it is replaced by "{".
      if (text.empty()) text = "{";
    }
    // Fresh parameters each round keep one mutant from affecting the next.
    TestParams fresh;
    auto fresh_map = ParamMap::build(fresh).value();
    auto doc = parse_state(fresh_map, text);
    if (doc) apply_state(fresh_map, fresh, *doc);
    // Whether or not the mutant was accepted, every parameter must end finite and within its
    // range.
    for (const auto& entry : fresh_map.entries()) {
      ASSERT_TRUE(std::isfinite(entry.param->value())) << text;
      ASSERT_GE(entry.param->value(), entry.param->min());
      ASSERT_LE(entry.param->value(), entry.param->max());
    }
  }
}

}  // namespace
}  // namespace pfw
