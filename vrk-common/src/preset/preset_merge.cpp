// Preset merge over the defaults and the modified check.
#include "vrk-common/preset/preset_merge.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "vrk-common/preset/preset_store.hpp"

namespace vrk {

namespace {

void put_over(const PresetSpec& preset_spec, const ParamValues& source, ParamValues& merged) {
    for (const auto& [id, value] : source) {
        // Excluded ids keep the live value, and ids not already in merged are never added, so the
        // result has exactly the keys of current.
        if (preset_spec.is_excluded(id)) continue;
        if (const auto it = merged.find(id); it != merged.end()) it->second = value;
    }
}

// The variant index of an integer or of an enumeration's variant id.
std::optional<std::int64_t> variant_index(const PresetSpec& preset_spec, std::string_view id, const PresetValue& v) {
    if (const auto* i = std::get_if<std::int32_t>(&v)) return *i;
    if (const auto* s = std::get_if<std::string>(&v)) {
        const auto variants = preset_spec.variants_of(id);
        const auto it = std::find(variants.begin(), variants.end(), *s);
        if (it == variants.end()) return std::nullopt;
        return it - variants.begin();
    }
    return std::nullopt;
}

bool differs(const PresetSpec& preset_spec, std::string_view id, const PresetValue& expected, const PresetValue& actual) {
    const auto* ef = std::get_if<float>(&expected);
    const auto* af = std::get_if<float>(&actual);
    // Floats match within 0.0001 times the larger of |expected| and 1: expected 1000 allows 0.1 of
    // drift, while expected 0.5 allows 0.0001.
    if (ef && af) return !(std::fabs(*ef - *af) <= std::max(std::fabs(*ef), 1.0f) * 0.0001f);  // NaN differs
    // A float preset value against a value of any other type always differs.
    if (ef) return true;
    if (const auto* eb = std::get_if<bool>(&expected)) {
        const auto* ab = std::get_if<bool>(&actual);
        // An expected bool matches only a bool.
        return ab == nullptr || *eb != *ab;
    }
    if (expected == actual) return false;
    // Equal values match. Otherwise integers and variant names are compared as variant indices, so
    // i32 2 matches the third variant's name, and any value without an index differs.
    const auto e = variant_index(preset_spec, id, expected);
    const auto a = variant_index(preset_spec, id, actual);
    return !e || !a || *e != *a;
}

}  // namespace

ParamValues merge_over_defaults(const PresetSpec& preset_spec, const Preset& preset, const ParamValues& current) {
    // The layers go live values first, then the init preset, then this preset, so the preset wins
    // and init values fill the ids it leaves out.
    ParamValues merged = current;
    put_over(preset_spec, init_preset(preset_spec).params, merged);
    put_over(preset_spec, preset.params, merged);
    return merged;
}

bool is_modified(const PresetSpec& preset_spec, const Preset& preset, const ParamValues& current) {
    const ParamValues merged = merge_over_defaults(preset_spec, preset, current);
    for (const auto& [id, expected] : merged) {
        const auto actual = current.find(id);
        if (actual == current.end()) continue;
        if (differs(preset_spec, id, expected, actual->second)) return true;
    }
    return false;
}

}  // namespace vrk
