// The preset document's text form: the one writer and the strict reader.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vrk-common/preset/preset.hpp"
#include "vrk-common/preset/preset_spec.hpp"

namespace vrk {

// Reads one document and checks its header against the product's plug-in id. Errors:
// "poškodený preset: … at line L column C", "toto nie je preset KUV",
// "preset patrí inému pluginu (…)", "preset je z novšej verzie pluginu".
std::expected<Preset, std::string> parse_preset(const PresetSpec& preset_spec, std::string_view text);

// Lays the document out with two-space indentation, params in byte-wise id order, no final
// line break. Refuses values that could not be read back: a float that is not finite, or a text
// that is not valid UTF-8 (error text prefixed "zápis: ").
std::expected<std::string, std::string> write_preset(const Preset& preset);

// The shortest decimal text that reads back as the same float, with ".0" kept on integral
// values ("3.0", "-0.0", "1.0e+20"); nothing for infinities and NaN.
std::optional<std::string> f32_to_json(float value);
// A JSON number token converted to the nearest float; nothing when beyond the float range.
std::optional<float> f32_from_json(std::string_view token);

// Whether `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace vrk
