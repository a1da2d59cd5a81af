/*
 * Tests PluginParams from outside, each on its own fresh instance. They cover the 67-entry
 * parameter list in host order, normalised/plain mapping and step counts, host display texts and
 * their parsing, and the three persisted fields with their round trip and rejection of bad shapes.
 * They also cover the full saved state through pfw::ParamMap, save_state, parse_state and
 * apply_state. The last tests feed NaN, out-of-range and randomly mutated saved states and require
 * every parameter to stay finite and in range and the editor size to stay within kMaxSide.
 * ParamMap::build is called on an instance before its state is saved or parsed.
 */
#include "vrk-h47-plugin/plugin_params.hpp"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "pfw/param_map.hpp"
#include "pfw/state.hpp"
#include "vrk-h47-plugin/param_texts.hpp"

namespace vrk_h47 {
namespace {

TEST(PluginParams, SixtySevenParametersInHostOrder) {
  PluginParams p;
  const auto list = p.parameter_list();
  ASSERT_EQ(list.size(), 67u);
  for (std::size_t side = 0; side < 2; ++side) {
    const std::string pre = side == 0 ? "l_" : "r_";
    const std::string group = side == 0 ? "L" : "R";
    const std::string letter = group;
    for (std::size_t k = 1; k <= 29; ++k) {
      // Each side takes 31 slots: bands at side*31 + 0..28, level at +29, eq_on at +30. So the
      // right side's first band is entry 31, its level entry 60, and the globals start at 62.
      const auto& e = list[side * 31 + k - 1];
      EXPECT_EQ(e.id, pre + "band_" + std::to_string(k));
      EXPECT_EQ(e.group, group);
      EXPECT_EQ(e.param->name(), letter + " " + std::string(BAND_LABELS[k - 1]));
      EXPECT_EQ(e.param->kind(), pfw::ParamKind::Float);
      EXPECT_EQ(e.param->min(), -12.0);
      EXPECT_EQ(e.param->max(), 12.0);
      EXPECT_EQ(e.param->default_value(), 0.0);
      EXPECT_EQ(e.param->def().unit, " dB");
      EXPECT_EQ(e.param->def().smoothing_ms, 30.0);
    }
    const auto& level = list[side * 31 + 29];
    EXPECT_EQ(level.id, pre + "level");
    EXPECT_EQ(level.group, group);
    EXPECT_EQ(level.param->name(), letter + " Level");
    // The default is compared as a float constant widened to double, so the exact equality matches
    // a value stored in float precision.
    EXPECT_EQ(level.param->default_value(), static_cast<double>(0.5514f));
    EXPECT_EQ(level.param->min(), 0.0);
    EXPECT_EQ(level.param->max(), 1.0);
    EXPECT_EQ(level.param->def().smoothing_ms, 30.0);
    const auto& eq_on = list[side * 31 + 30];
    EXPECT_EQ(eq_on.id, pre + "eq_on");
    EXPECT_EQ(eq_on.param->name(), letter + " EQ On");
    EXPECT_EQ(eq_on.param->kind(), pfw::ParamKind::Bool);
    EXPECT_EQ(eq_on.param->default_value(), 1.0);
  }
  struct Top { const char* id; const char* name; pfw::ParamKind kind; double min, max, def; };
  const Top tops[] = {{"power", "Power", pfw::ParamKind::Bool, 0, 1, 1},
                      {"mode", "Stereo Mode", pfw::ParamKind::Enum, 0, 1, 0},
                      {"os", "Oversampling", pfw::ParamKind::Int, 0, 2, 1},
                      {"xfmr", "Output Transformer", pfw::ParamKind::Bool, 0, 1, 0},
                      {"xsat", "Transformer Saturation", pfw::ParamKind::Enum, 0, 4, 2}};
  for (std::size_t i = 0; i < 5; ++i) {
    const auto& e = list[62 + i];
    EXPECT_EQ(e.id, tops[i].id);
    EXPECT_EQ(e.group, "");
    EXPECT_EQ(e.param->name(), tops[i].name);
    EXPECT_EQ(e.param->kind(), tops[i].kind);
    EXPECT_EQ(e.param->min(), tops[i].min);
    EXPECT_EQ(e.param->max(), tops[i].max);
    EXPECT_EQ(e.param->default_value(), tops[i].def);
    // Global controls carry no smoothing, unlike the 30 ms of bands and levels.
    EXPECT_EQ(e.param->def().smoothing_ms, 0.0);
  }
  // The defaults of mode (0) and xsat (2) must read back through the typed accessors as Link and
  // P6.
  EXPECT_EQ(p.eq.stereo_mode(), StereoMode::Link);
  EXPECT_EQ(p.eq.saturation(), SaturationLevel::P6);
  auto map = pfw::ParamMap::build(p);
  // Streaming error() shows the build failure message if two ids collide.
  ASSERT_TRUE(map.has_value()) << map.error();  // no id collides
}

TEST(PluginParams, NormalisationAndSmoothingLength) {
  PluginParams p;
  struct Case { pfw::Param* param; double def_norm; int steps; double plain, norm; };
  // Worked mappings: a band spans -12..12, so plain 6 gives (6+12)/24 = 0.75 and default 0 gives
  // 0.5. os spans 0..2 in 2 steps, so default 1 gives 0.5. xsat spans 0..4 in 4 steps, so plain 1
  // gives 0.25.
  const Case cases[] = {
      {&p.eq.left.bands[0], 0.5, 0, 6.0, 0.75},
      {&p.eq.right.level, static_cast<double>(0.5514f), 0, 0.25, 0.25},
      {&p.eq.left.eq_on, 1.0, 1, 0.0, 0.0},
      {&p.eq.power, 1.0, 1, 1.0, 1.0},
      {&p.eq.mode, 0.0, 1, 1.0, 1.0},
      {&p.eq.os, 0.5, 2, 2.0, 1.0},
      {&p.eq.xfmr, 0.0, 1, 1.0, 1.0},
      {&p.eq.xsat, 0.5, 4, 1.0, 0.25},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(c.param->default_normalized(), c.def_norm) << c.param->id();
    EXPECT_EQ(c.param->step_count(), c.steps) << c.param->id();
    EXPECT_DOUBLE_EQ(c.param->to_normalized(c.plain), c.norm) << c.param->id();
    EXPECT_DOUBLE_EQ(c.param->from_normalized(c.norm), c.plain) << c.param->id();
  }
  // 30 ms of linear smoothing: 1440 host samples at 48 kHz, for the bands and the levels.
  for (pfw::Param* prm : {&p.eq.left.bands[5], &p.eq.right.bands[28], &p.eq.left.level}) {
    prm->smoother().prepare(48000.0, prm->def().smoothing_ms);
    EXPECT_EQ(prm->smoother().steps(), 1440u);
  }
}

TEST(PluginParams, HostTextsOfEveryKind) {
  PluginParams p;
  auto& band = p.eq.left.bands[0];
  // One decimal with rounding, so -3.46 shows as -3.5; positive values get a leading '+'.
  EXPECT_EQ(band.text_for_plain(-3.46), "-3.5 dB");
  EXPECT_EQ(band.text_for_normalized(1.0), "+12.0 dB");
  // "3 db" must be rejected while "+3.0 dB", the displayed form, parses.
  EXPECT_EQ(band.plain_for_text("3 db"), std::nullopt);
  EXPECT_EQ(band.plain_for_text("+3.0 dB"), 3.0);
  // The level's text is a dB figure, not its linear 0..1 value, and the default level reads +0.0
  // dB.
  EXPECT_EQ(p.eq.left.level.text_for_plain(1.0), "+13.9 dB");
  EXPECT_EQ(p.eq.left.level.text_for_normalized(p.eq.left.level.default_normalized()), "+0.0 dB");
  EXPECT_EQ(p.eq.os.text_for_plain(0), "OFF");
  EXPECT_EQ(p.eq.os.text_for_plain(2), "4\u00d7");
  // Plain 1 parses from "2x" and plain 2 displays with the multiplication sign, so the os steps
  // are shown as factors.
  EXPECT_EQ(p.eq.os.plain_for_text("2x"), 1.0);
  EXPECT_EQ(p.eq.mode.text_for_plain(1), "Stereo");
  EXPECT_EQ(p.eq.xsat.text_for_plain(0), "-12 dB");
  EXPECT_EQ(p.eq.xsat.text_for_plain(4), "+18 dB");
  EXPECT_EQ(p.eq.power.text_for_plain(1), "On");
  // The saved tag for xsat's default is the string "p6", not a number.
  EXPECT_EQ(p.eq.xsat.tagged(), pfw::TaggedValue(std::string("p6")));
  // Text -> value -> text for every band step of 0.1 dB.
  for (int k = -120; k <= 120; ++k) {
    const auto text = band.text_for_plain(k / 10.0);
    const auto v = band.plain_for_text(text);
    ASSERT_TRUE(v.has_value()) << text;
    EXPECT_EQ(band.text_for_plain(*v), text);
  }
}

TEST(PluginParams, FreshPersistedFields) {
  PluginParams p;
  const auto f = p.serialize_persisted_fields();
  ASSERT_EQ(f.size(), 3u);
  // A fresh editor state is 1315×250.
  EXPECT_EQ(f.at("editor-state"), R"({"size":[1315,250]})");
  EXPECT_EQ(f.at("preset"), R"({"category":"","name":"","user":false})");
  EXPECT_EQ(f.at("panel-right"), "false");
}

TEST(PluginParams, PersistedFieldsRoundTripAndRejectWrongShapes) {
  PluginParams p;
  p.editor_state->set(1052, 206);
  // The escaped quote in the preset name must survive the JSON round trip.
  p.selected->write(Selected{"Factory", "Air \"x\"", true});
  p.panel_right->write(true);
  const auto saved = p.serialize_persisted_fields();
  PluginParams q;
  q.deserialize_persisted_fields(saved);
  EXPECT_EQ(q.editor_state->width(), 1052u);
  EXPECT_EQ(q.editor_state->height(), 206u);
  EXPECT_EQ(q.selected->read(), (Selected{"Factory", "Air \"x\"", true}));
  EXPECT_TRUE(q.panel_right->read());
  // Serialising the restored instance must give the same strings, so the output is canonical.
  EXPECT_EQ(q.serialize_persisted_fields(), saved);

  // Wrong shapes keep the field as it is.
  const pfw::PersistedFields bad[] = {
      {{"preset", R"({"category":"A","name":"B"})"}},
      {{"preset", R"({"category":"A","name":"B","user":1})"}},
      {{"preset", R"({"category":"A","name":"B","user":true,"user":false})"}},
      {{"panel-right", "1"}},
      {{"panel-right", "nope"}},
      {{"editor-state", R"({"size":[1,2,3]})"}},
      {{"editor-state", R"({"size":[-1,2]})"}},
      {{"editor-state", R"({"size":[1.5,2]})"}},
      {{"editor-state", R"({"size":[4294967296,2]})"}},
      {{"editor-state", R"({"size":[1,2],"x":0})"}},
      {{"editor-state", R"([1,2])"}},
  };
  // Each bad set holds one field, and the whole serialisation must stay unchanged. A rejected
  // field keeps its prior value and the others are untouched. Rejections include a missing or
  // non-bool "user", a duplicate key, non-boolean panel text, and a size that has the wrong
  // length, is negative or fractional, exceeds 32 bits (4294967296), carries an extra key or is a
  // bare array.
  for (const auto& fields : bad) {
    q.deserialize_persisted_fields(fields);
    EXPECT_EQ(q.serialize_persisted_fields(), saved) << fields.begin()->second;
  }
}

TEST(PluginParams, OversizedEditorIsClamped) {
  PluginParams p;
  // 4000000000 still fits 32 bits, so it is clamped to kMaxSide rather than refused like
  // 4294967296.
  p.deserialize_persisted_fields({{"editor-state", R"({"size":[4000000000,100000]})"}});
  EXPECT_EQ(p.editor_state->width(), EditorSize::kMaxSide);
  EXPECT_EQ(p.editor_state->height(), EditorSize::kMaxSide);
}

TEST(PluginParams, SavedStateRoundTripIsByteIdentical) {
  PluginParams p;
  auto map = pfw::ParamMap::build(p).value();
  for (std::size_t i = 0; i < map.size(); ++i) {
    auto* prm = map.entry(i).param;
    // fmod spreads non-default normalised values over the entries, e.g. i=0 gives 0.37 and i=2
    // gives 1.11 mod 1 = 0.11.
    prm->set_normalized(std::fmod(0.37 * static_cast<double>(i + 1), 1.0));
  }
  // A preset name with non-ASCII bytes must come back byte for byte.
  p.selected->write(Selected{"User", "\xc5\xa0um", true});
  const auto first = pfw::save_state(map, p, "1.6.1");
  PluginParams q;
  auto qmap = pfw::ParamMap::build(q).value();
  auto doc = pfw::parse_state(qmap, first);
  ASSERT_TRUE(doc.has_value()) << doc.error();
  pfw::apply_state(qmap, q, *doc);
  EXPECT_EQ(pfw::save_state(qmap, q, "1.6.1"), first);
  // xsat is saved as a string tag, and the fields are nested JSON in the order editor-state,
  // panel-right, preset.
  EXPECT_NE(first.find(R"("xsat":{"string":)"), std::string::npos);
  EXPECT_NE(first.find(R"("fields":{"editor-state":{"size":[1315,250]},"panel-right":false,"preset":)"),
            std::string::npos);
}

TEST(PluginParams, NonFiniteBandGainNeverEnters) {
  PluginParams p;
  auto map = pfw::ParamMap::build(p).value();
  auto& band = p.eq.right.bands[28];
  band.set_plain(2.0);
  // NaN is refused three ways: set_plain returns false, text parsing gives nullopt, and a state
  // holding 1e40 (beyond float range) fails to parse as a whole. The band keeps 2.0 throughout.
  EXPECT_FALSE(band.set_plain(std::nan("")));
  EXPECT_EQ(band.plain_for_text("NaN"), std::nullopt);
  EXPECT_FALSE(pfw::parse_state(map, R"({"params":{"r_band_29":{"f32":1e40}}})").has_value());
  EXPECT_EQ(band.value(), 2.0);
}

TEST(PluginParams, MutatedSavedStatesNeverHarm) {
  PluginParams p;
  auto map = pfw::ParamMap::build(p).value();
  p.selected->write(Selected{"Factory", "Air", false});
  const auto valid = pfw::save_state(map, p, "1.6.1");
  // The fixed seed makes the 1500 mutated states repeatable.
  std::mt19937 rng(17);
  const std::string alphabet = "{}[]\":,0123456789.eE+-truefalsnl x\\";
  for (int k = 0; k < 1500; ++k) {
    std::string text = valid;
    // Each trial makes 1 to 3 edits: replacing a byte, erasing 1 to 6 bytes, or inserting a byte,
    // drawn from a JSON-like alphabet.
    for (int e = 0, n = 1 + static_cast<int>(rng() % 3); e < n && !text.empty(); ++e) {
      const std::size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: text.erase(at, 1 + rng() % 6); break;
        default: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
      }
    }
    PluginParams q;
    auto qmap = pfw::ParamMap::build(q).value();
    // The state is applied only if it parses. In either case every parameter must end finite and
    // within min..max, and the editor within kMaxSide.
    if (auto doc = pfw::parse_state(qmap, text)) pfw::apply_state(qmap, q, *doc);
    for (const auto& e : qmap.entries()) {
      ASSERT_TRUE(std::isfinite(e.param->value())) << text;
      ASSERT_GE(e.param->value(), e.param->min());
      ASSERT_LE(e.param->value(), e.param->max());
    }
    ASSERT_LE(q.editor_state->width(), EditorSize::kMaxSide);
    ASSERT_LE(q.editor_state->height(), EditorSize::kMaxSide);
  }
}

}  // namespace
}  // namespace vrk_h47
