// The saved state document.
#include "pfw/state.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "pfw/json_checked.hpp"

namespace pfw {
namespace {

using nlohmann::json;

// Writes a tagged value as a one-member object keyed by its tag; a float is widened to double
// before it goes in.
json tagged_to_json(const TaggedValue& v) {
  json out = json::object();
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, float>) {
          out[std::string(tag_of(v))] = static_cast<double>(x);
        } else {
          out[std::string(tag_of(v))] = x;
        }
      },
      v);
  return out;
}

// One tagged value: an object of exactly one member "f32", "i32", "bool" or "string".
std::optional<TaggedValue> tagged_from_json(const json& j) {
  if (!j.is_object() || j.size() != 1) return std::nullopt;
  const auto it = j.begin();
  const std::string& tag = it.key();
  const json& v = it.value();
  if (tag == "f32") {
    if (!v.is_number()) return std::nullopt;
    const auto f = static_cast<float>(v.get<double>());
    // Any JSON number is accepted and narrowed to float; one too large for float, such as 1e39,
    // becomes infinite and is refused.
    if (!std::isfinite(f)) return std::nullopt;
    return f;
  }
  if (tag == "i32") {
    // Signed integers are checked against both int32 bounds and unsigned ones only against the
    // upper, so 3000000000 is refused; a number with a fraction part, even 1.0, matches neither
    // branch and is refused.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
      const auto i = v.get<std::int64_t>();
      if (i < std::numeric_limits<std::int32_t>::min() ||
          i > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
      }
      return static_cast<std::int32_t>(i);
    }
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
      }
      return static_cast<std::int32_t>(u);
    }
    return std::nullopt;
  }
  if (tag == "bool") {
    if (!v.is_boolean()) return std::nullopt;
    return v.get<bool>();
  }
  if (tag == "string") {
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

// Every mapped parameter is written under its string id with its tagged value, and each persisted
// field is embedded as JSON.
std::string save_state(const ParamMap& map, const Params& params, std::string_view version) {
  json doc = json::object();
  doc["version"] = std::string(version);
  json values = json::object();
  for (const auto& e : map.entries()) values[e.id] = tagged_to_json(e.param->tagged());
  doc["params"] = std::move(values);
  json fields = json::object();
  for (const auto& [key, text] : params.serialize_persisted_fields()) {
    auto parsed = parse_json_strict(text);
    // A field that does not write JSON is a fault of the plug-in; it is saved as a string so
    // that the document stays readable.
    fields[key] = parsed ? std::move(*parsed) : json(text);
  }
  doc["fields"] = std::move(fields);
  return dump_json(doc);
}

// Only builds a document and changes no parameter, so a refused state leaves the plug-in as it
// was; apply_state does the writing.
std::expected<StateDocument, std::string> parse_state(const ParamMap& map, std::string_view text) {
  if (text.size() > kMaxStateBytes) {
    return std::unexpected(fmt::format("state of {} bytes is too large", text.size()));
  }
  auto parsed = parse_json_checked(text);
  if (!parsed) return std::unexpected(parsed.error());
  std::vector<std::string> bad_fields;
  // A repeated key path that starts at "fields" and is at least three long drops only the field
  // named second in it; every other repeat refuses the whole state.
  for (const auto& path : parsed->duplicates) {
    if (path.size() >= 3 && path[0] == "fields") {
      bad_fields.push_back(path[1]);
      continue;
    }
    std::string joined;
    for (const auto& k : path) joined += (joined.empty() ? "" : "/") + k;
    return std::unexpected(fmt::format("state repeats the key {}", joined));
  }
  const json& doc = parsed->value;
  if (!doc.is_object()) return std::unexpected("state is not a JSON object");

  StateDocument out;
  if (const auto it = doc.find("version"); it != doc.end()) {
    if (!it->is_string()) return std::unexpected("state version is not a string");
    out.version = it->get<std::string>();
  }
  const auto params = doc.find("params");
  if (params == doc.end() || !params->is_object()) {
    return std::unexpected("state has no \"params\" object");
  }
  // Ids the map does not know are skipped, but a known id whose value has the wrong shape, tag or
  // kind refuses the whole state.
  for (const auto& [id, value] : params->items()) {
    const auto index = map.index_of(id);
    if (index < 0) continue;  // a parameter of another version
    const auto& entry = map.entry(static_cast<std::size_t>(index));
    const auto tagged = tagged_from_json(value);
    std::optional<double> plain;
    if (tagged) plain = entry.param->plain_for_tagged(*tagged);
    if (!plain) return std::unexpected(fmt::format("state value of {} is not valid", id));
    out.values.emplace_back(static_cast<std::size_t>(index), *plain);
  }
  // "fields" is optional; each kept field is stored as re-serialized JSON text.
  if (const auto fields = doc.find("fields"); fields != doc.end()) {
    if (!fields->is_object()) return std::unexpected("state \"fields\" is not an object");
    for (const auto& [key, value] : fields->items()) {
      if (std::find(bad_fields.begin(), bad_fields.end(), key) != bad_fields.end()) continue;
      out.fields.emplace(key, dump_json(value));
    }
  }
  return out;
}

// Indices in doc must come from a parse against this same map. Parameters absent from the document
// return to their default, so no previous value survives a load; if an index repeats, its last
// value wins.
void apply_state(const ParamMap& map, Params& params, const StateDocument& doc) {
  std::vector<bool> seen(map.size(), false);
  for (const auto& [index, plain] : doc.values) {
    map.entry(index).param->set_plain(plain);
    seen[index] = true;
  }
  for (std::size_t i = 0; i < map.size(); ++i) {
    if (!seen[i]) map.entry(i).param->reset_to_default();
  }
  params.deserialize_persisted_fields(doc.fields);
}

}  // namespace pfw
