// The saved state: one JSON document with the plug-in version, every parameter's tagged value
// by id and the persisted fields.
//
//   {"fields":{...},"params":{"id":{"f32":0.0},...},"version":"1.0.0"}
//
// Loading runs in two steps so that a refused document changes nothing: parse_state checks the
// whole document and collects the values, apply_state then writes them.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pfw/param_map.hpp"

namespace pfw {

// Largest state document accepted, in bytes.
inline constexpr std::size_t kMaxStateBytes = 8u << 20;

struct StateDocument {
  std::string version;
  // Position in the parameter map and the checked plain value. Parameters missing from the
  // document are not listed and go back to their defaults.
  std::vector<std::pair<std::size_t, double>> values;
  // Fields of a well-formed shape as far as the document goes; a field with a duplicate key
  // inside it is left out and keeps its value.
  PersistedFields fields;
};

std::string save_state(const ParamMap& map, const Params& params, std::string_view version);

// Refuses (with a message) text that is not a JSON object, lacks the "params" object, repeats a
// key outside the fields, or holds a known parameter with a value of the wrong tag or a value
// that is not finite. Unknown parameter ids and unknown top-level members are ignored.
std::expected<StateDocument, std::string> parse_state(const ParamMap& map, std::string_view text);

// Writes every parameter (document value or default) and hands the fields to the set.
void apply_state(const ParamMap& map, Params& params, const StateDocument& doc);

}  // namespace pfw
