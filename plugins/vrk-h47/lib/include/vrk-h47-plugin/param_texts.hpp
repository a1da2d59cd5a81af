// Value texts and text input of the equalizer's parameters, and the level control's dB curve.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vrk_h47 {

// Band labels, band 1 (31.5 Hz) first.
extern const std::array<std::string_view, 29> BAND_LABELS;
// dB of the level control; entry 0 belongs to position 1.0, entry 20 to position 0.0.
extern const std::array<float, 21> LEVEL_CURVE_DB;

std::string format_band_gain(double gain_db);
// Trims, strips trailing "dB" (exact case), clamps to -12 ... +12; no value for other text.
std::optional<double> parse_band_gain(std::string_view text);

float level_position_to_db(float position);
// Position (0 ... 1) whose level reads the dB number at the start of the text.
std::optional<float> level_db_to_position(std::string_view text);
std::string format_level(double position);
std::optional<double> parse_level(std::string_view text);

std::string format_oversampling(double value);
std::optional<double> parse_oversampling(std::string_view text);

// Fader position of a band gain.
double band_gain_to_position(double gain_db);

// Variant ids of an enumeration parameter, for presets that store enumerations as text.
std::span<const std::string_view> saturation_variant_ids(std::string_view id);
std::span<const std::string_view> enum_variant_ids(std::string_view id);

}  // namespace vrk_h47
