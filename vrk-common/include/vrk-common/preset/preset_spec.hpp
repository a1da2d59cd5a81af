// What the preset code needs to know about the product it serves.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vrk-common/preset/preset.hpp"

namespace vrk {

struct PresetSpec {
    std::string plugin_id;                  // the host-visible plug-in id; presets of other ids are foreign
    std::string folder;                     // the product's folder under the vendor's preset root
    std::vector<std::string> excluded_ids;  // never stored, applied or compared
    std::function<ParamValues()> default_values;  // every parameter's default, by id
    std::vector<std::string_view> factory_texts;  // embedded documents, in list order
    // The variant ids of an enumeration parameter in index order; empty for any other id.
    std::function<std::span<const std::string_view>(std::string_view id)> enum_variant_ids;

    bool is_excluded(std::string_view id) const {
        for (const auto& x : excluded_ids)
            if (x == id) return true;
        return false;
    }
    std::span<const std::string_view> variants_of(std::string_view id) const {
        return enum_variant_ids ? enum_variant_ids(id) : std::span<const std::string_view>{};
    }
};

}  // namespace vrk
