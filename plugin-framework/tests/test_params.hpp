// A small parameter set with one parameter of each kind and one persisted field.
#pragma once

#include "pfw/json_checked.hpp"
#include "pfw/params.hpp"

namespace pfw {

class TestParams final : public Params {
 public:
  Param gain = Param::make_float("gain", "Gain", -12, 12, 0, " dB", 30, {}, {});
  Param os = Param::make_int("os", "OS", 0, 2, 1, {}, {});
  Param on = Param::make_bool("on", "On", true);
  Param mode = Param::make_enum("mode", "Mode", {{"Link", "link"}, {"Stereo", "stereo"}}, 0);
  std::string note = "hello";  // persisted as "note"
  // When set, parameter_list appends a second "gain" entry, which ParamMap::build must refuse.
  bool duplicate_gain = false;
  // Counts calls to deserialize_persisted_fields, so the state tests can tell whether a document
  // reached apply.
  int fields_loaded = 0;

  // The order is gain, os, on, mode; the saved document sorts keys, so this order does not show
  // there.
  std::vector<ParamEntry> parameter_list() override {
    std::vector<ParamEntry> out{{"gain", &gain, "G"}, {"os", &os, ""}, {"on", &on, ""},
                                {"mode", &mode, ""}};
    if (duplicate_gain) out.push_back({"gain", &gain, ""});
    return out;
  }
  PersistedFields serialize_persisted_fields() const override {
    // The field value is JSON text made by dump_json, so "hello" is stored as a quoted JSON
    // string.
    return {{"note", dump_json(nlohmann::json(note))}};
  }
  // The count rises on every call, even when note is missing.
  void deserialize_persisted_fields(const PersistedFields& fields) override {
    ++fields_loaded;
    if (auto it = fields.find("note"); it != fields.end()) {
      auto j = parse_json_strict(it->second);
      // A note whose text parse_json_strict refuses, or that is not a string, leaves note as it
      // was.
      if (j && j->is_string()) note = j->get<std::string>();
    }
  }
};

}  // namespace pfw
