// The equalizer's parameter set and its persisted fields.
#include "vrk-h47-plugin/plugin_params.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "pfw/json_checked.hpp"
#include "vrk-h47-plugin/param_texts.hpp"

namespace vrk_h47 {
namespace {

using nlohmann::json;

// Band ids are 1-based ("band_1" to "band_29"), while BAND_LABELS is indexed from 0, hence k - 1.
// The display name joins the side letter and the label, such as "L 31.5 Hz".
pfw::Param make_band(std::string_view letter, std::size_t k) {
  return pfw::Param::make_float(
      fmt::format("{}_{}", "band", k), fmt::format("{} {}", letter, BAND_LABELS[k - 1]), -12.0,
      12.0, 0.0, " dB", kSmoothingMs, [](double v) { return format_band_gain(v); },
      [](std::string_view t) { return parse_band_gain(t); });
}

// The index sequence expands to one make_band call per band, with I + 1 as the 1-based band
// number, building the array in a single brace initializer.
template <std::size_t... I>
std::array<pfw::Param, kBandCount> make_bands(std::string_view letter, std::index_sequence<I...>) {
  return {make_band(letter, I + 1)...};
}

std::vector<pfw::ParamEntry> prefixed(std::vector<pfw::ParamEntry> side, std::string_view prefix,
                                      std::string_view group) {
  for (auto& e : side) {
    e.id = fmt::format("{}{}", prefix, e.id);
    // A side entry with no group of its own takes the side's group, such as "L"; one that has a
    // group nests under it, such as "L/sub".
    e.group = e.group.empty() ? std::string(group) : fmt::format("{}/{}", group, e.group);
  }
  return side;
}

}  // namespace

SideParams::SideParams(std::string_view letter)
    : bands(make_bands(letter, std::make_index_sequence<kBandCount>{})),
      level(pfw::Param::make_float("level", fmt::format("{} Level", letter), 0.0, 1.0,
                                   static_cast<double>(kLevelDefault), "", kSmoothingMs,
                                   [](double v) { return format_level(v); },
                                   [](std::string_view t) { return parse_level(t); })),
      eq_on(pfw::Param::make_bool("eq_on", fmt::format("{} EQ On", letter), true)) {}

std::vector<pfw::ParamEntry> SideParams::parameter_list() {
  std::vector<pfw::ParamEntry> out;
  out.reserve(kBandCount + 2);
  // The entries hold raw pointers to this object's members, so the list is valid only while this
  // SideParams stays in place and alive.
  for (auto& b : bands) out.push_back({std::string(b.id()), &b, ""});
  out.push_back({"level", &level, ""});
  out.push_back({"eq_on", &eq_on, ""});
  return out;
}

EqParams::EqParams()
    : left("L"),
      right("R"),
      power(pfw::Param::make_bool("power", "Power", true)),
      mode(pfw::Param::make_enum("mode", "Stereo Mode", {{"Link", "link"}, {"Stereo", "stereo"}}, 0)),
      os(pfw::Param::make_int("os", "Oversampling", 0, 2, 1,
                              [](double v) { return format_oversampling(v); },
                              [](std::string_view t) { return parse_oversampling(t); })),
      xfmr(pfw::Param::make_bool("xfmr", "Output Transformer", false)),
      xsat(pfw::Param::make_enum("xsat", "Transformer Saturation",
                                 {{"-12 dB", "m12"}, {"0 dB", "z0"}, {"+6 dB", "p6"},
                                  {"+12 dB", "p12"}, {"+18 dB", "p18"}},
                                 2)) {}

std::vector<pfw::ParamEntry> EqParams::parameter_list() {
  // Left ids become "l_band_1" and so on, right ids "r_…". The five global parameters follow
  // without a prefix or group.
  auto out = prefixed(left.parameter_list(), "l_", "L");
  auto r = prefixed(right.parameter_list(), "r_", "R");
  out.insert(out.end(), std::make_move_iterator(r.begin()), std::make_move_iterator(r.end()));
  for (pfw::Param* p : {&power, &mode, &os, &xfmr, &xsat}) {
    out.push_back({std::string(p->id()), p, ""});
  }
  return out;
}

void EqParams::deserialize_persisted_fields(const pfw::PersistedFields& fields) {
  pfw::PersistedFields l;
  pfw::PersistedFields r;
  for (const auto& [key, text] : fields) {
    // A key with neither prefix is not passed to either side. The prefix is cut off, so each side
    // sees its own unprefixed ids.
    if (key.starts_with("l_")) l.emplace(key.substr(2), text);
    if (key.starts_with("r_")) r.emplace(key.substr(2), text);
  }
  left.deserialize_persisted_fields(l);
  right.deserialize_persisted_fields(r);
}

PluginParams::PluginParams() = default;

pfw::PersistedFields PluginParams::serialize_persisted_fields() const {
  pfw::PersistedFields out;
  // The doubled braces are fmt escapes, so the text comes out as {"size":[w,h]}, the form the
  // reader below expects.
  out["editor-state"] =
      fmt::format("{{\"size\":[{},{}]}}", editor_state->width(), editor_state->height());
  out["preset"] = selected->with_read([](const Selected& s) {
    return pfw::dump_json(json{{"category", s.category}, {"name", s.name}, {"user", s.user}});
  });
  // Written as bare JSON literals, so the strict parser on the reading side reads them back as a
  // boolean.
  out["panel-right"] = panel_right->read() ? "true" : "false";
  return out;
}

void PluginParams::deserialize_persisted_fields(const pfw::PersistedFields& fields) {
  // The per-side band, level and EQ fields go first; the keys below carry no l_ or r_ prefix, so
  // the split there ignores them.
  eq.deserialize_persisted_fields(fields);
  if (const auto it = fields.find("editor-state"); it != fields.end()) {
    const auto j = pfw::parse_json_strict(it->second);
    // The object must have exactly the single key "size"; any extra key makes the whole field be
    // ignored.
    if (j && j->is_object() && j->size() == 1 && j->contains("size")) {
      const auto& size = (*j)["size"];
      // Negative numbers and fractions fail is_number_unsigned, and values above 32 bits fail the
      // range check. In each of these cases the stored editor size stays as it was.
      if (size.is_array() && size.size() == 2 && size[0].is_number_unsigned() &&
          size[1].is_number_unsigned() && size[0].get<std::uint64_t>() <= 0xFFFFFFFFu &&
          size[1].get<std::uint64_t>() <= 0xFFFFFFFFu) {
        // Each side is capped at EditorSize::kMaxSide after the 32-bit check, so a large but valid
        // width shrinks to the maximum instead of being rejected.
        const auto clamp = [](std::uint64_t v) {
          return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, EditorSize::kMaxSide));
        };
        editor_state->set(clamp(size[0].get<std::uint64_t>()), clamp(size[1].get<std::uint64_t>()));
      }
    }
  }
  if (const auto it = fields.find("preset"); it != fields.end()) {
    const auto j = pfw::parse_json_strict(it->second);
    if (j && j->is_object()) {
      const auto c = j->find("category");
      const auto n = j->find("name");
      const auto u = j->find("user");
      // All three keys must be present with the right types, or the selection is left unchanged;
      // keys beyond these three are allowed here.
      if (c != j->end() && c->is_string() && n != j->end() && n->is_string() && u != j->end() &&
          u->is_boolean()) {
        selected->write(Selected{c->get<std::string>(), n->get<std::string>(), u->get<bool>()});
      }
    }
  }
  if (const auto it = fields.find("panel-right"); it != fields.end()) {
    const auto j = pfw::parse_json_strict(it->second);
    // Only a JSON true or false is accepted; any other text leaves the panel setting as it was.
    if (j && j->is_boolean()) panel_right->write(j->get<bool>());
  }
}

}  // namespace vrk_h47
