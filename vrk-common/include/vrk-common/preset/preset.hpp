// A preset document in memory: header texts and parameter values by id.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "pfw/tagged_value.hpp"

namespace vrk {

// One stored parameter value; the saved state uses the same tagged form.
using PresetValue = pfw::TaggedValue;

// Parameter values by id, ordered byte-wise by id (the order the writer emits them in).
using ParamValues = std::map<std::string, PresetValue, std::less<>>;

inline constexpr std::string_view PRESET_FORMAT = "kuv-preset";
inline constexpr std::uint32_t PRESET_FORMAT_VERSION = 1;

struct Preset {
    std::string format{PRESET_FORMAT};
    std::uint32_t format_version = PRESET_FORMAT_VERSION;
    std::string plugin;
    std::string name;
    std::string category;
    std::string note;
    ParamValues params;

    bool operator==(const Preset&) const = default;
};

}  // namespace vrk
