// Value texts and text input of the equalizer's parameters.
#include "vrk-h47-plugin/param_texts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "pfw/text_util.hpp"

namespace vrk_h47 {

// Indexed by band number minus one; make_band turns band k into the label BAND_LABELS[k - 1].
const std::array<std::string_view, 29> BAND_LABELS = {
    "31.5 Hz", "40 Hz",    "50 Hz",    "63 Hz",   "80 Hz",    "100 Hz",  "125 Hz",  "160 Hz",
    "200 Hz",  "250 Hz",   "315 Hz",   "400 Hz",  "500 Hz",   "630 Hz",  "800 Hz",  "1 kHz",
    "1.25 kHz", "1.6 kHz", "2 kHz",    "2.5 kHz", "3.15 kHz", "4 kHz",   "5 kHz",   "6.3 kHz",
    "8 kHz",   "10 kHz",   "12.5 kHz", "16 kHz",  "20 kHz"};

// Decibel values at 21 evenly spaced level positions, strictly falling from index 0 to 20;
// level_position_to_db interpolates between neighbours and level_db_to_position relies on that
// monotonic order.
const std::array<float, 21> LEVEL_CURVE_DB = {
    13.89f, 11.68f, 9.78f,  8.09f,  6.55f,  5.11f,  3.76f,  2.46f,   1.20f,   -0.03f, -1.26f,
    -2.48f, -3.71f, -4.97f, -6.26f, -7.61f, -9.05f, -10.58f, -12.27f, -14.16f, -16.35f};

namespace {

// A value that shows as zero shows as +0.0, never -0.0.
double snap_small(double v) { return std::fabs(v) < 0.05 ? 0.0 : v; }

}  // namespace

// The "+" flag always prints a sign. Snapping first turns -0.04 into +0.0 rather than -0.0.
std::string format_band_gain(double gain_db) { return fmt::format("{:+.1f}", snap_small(gain_db)); }

std::optional<double> parse_band_gain(std::string_view text) {
  auto t = pfw::trim(text);
  while (t.ends_with("dB")) t.remove_suffix(2);
  t = pfw::trim(t);
  const auto v = pfw::parse_double(t);
  if (!v) return std::nullopt;
  return std::clamp(*v, -12.0, 12.0);
}

float level_position_to_db(float position) {
  // NaN counts as position 0. The index runs backwards, a = (1 - x) * 20: position 1 gives a = 0
  // and 13.89 minus the offset, position 0.5 gives a = 10 and -1.26 minus the offset.
  const float x = std::isnan(position) ? 0.0f : std::clamp(position, 0.0f, 1.0f);
  const float a = (1.0f - x) * 20.0f;
  // At position 0, a is 20; capping i at 19 keeps k + 1 inside the table, and the interpolation
  // fraction of 1 then yields the last entry, -16.35, minus the offset.
  const int i = std::min(static_cast<int>(std::floor(a)), 19);
  const auto k = static_cast<std::size_t>(i);
  return LEVEL_CURVE_DB[k] + (a - static_cast<float>(i)) * (LEVEL_CURVE_DB[k + 1] - LEVEL_CURVE_DB[k]) -
         0.004439831f;
}

std::optional<float> level_db_to_position(std::string_view text) {
  const auto t = pfw::trim(text);
  std::size_t n = 0;
  // Only the leading run of digits, signs and dots is parsed, so "-3.5 dB" reads as -3.5 and any
  // trailing unit is ignored.
  while (n < t.size() && ((t[n] >= '0' && t[n] <= '9') || t[n] == '+' || t[n] == '-' || t[n] == '.')) {
    ++n;
  }
  const auto number = pfw::parse_double(t.substr(0, n));
  if (!number) return std::nullopt;
  const auto target = static_cast<float>(*number);
  if (!std::isfinite(target)) return std::nullopt;
  float lo = 0.0f;
  float hi = 1.0f;
  // Bisection over positions 0 to 1, which is valid because the dB curve rises with position.
  // Thirty halvings leave an interval of about 1e-9. A target beyond either end of the curve
  // converges to 0 or 1.
  for (int k = 0; k < 30; ++k) {
    const float m = (lo + hi) / 2.0f;
    if (level_position_to_db(m) < target) {
      lo = m;
    } else {
      hi = m;
    }
  }
  return (lo + hi) / 2.0f;
}

std::string format_level(double position) {
  const double d = snap_small(static_cast<double>(level_position_to_db(static_cast<float>(position))));
  return fmt::format("{:+.1f} dB", d);
}

std::optional<double> parse_level(std::string_view text) {
  const auto p = level_db_to_position(text);
  if (!p) return std::nullopt;
  return static_cast<double>(*p);
}

std::string format_oversampling(double value) {
  // Written as !(value > 0) so that NaN and negative values also show as OFF.
  if (!(value > 0.0)) return "OFF";
  constexpr int factors[] = {1, 2, 4};
  // The value is truncated to an index, so 1.0 shows "2×", 0.5 shows "1×", and anything from 2 up
  // shows "4×".
  const auto i = static_cast<std::size_t>(std::min(value, 2.0));
  return fmt::format("{}\u00d7", factors[i]);
}

std::optional<double> parse_oversampling(std::string_view text) {
  auto t = pfw::trim(text);
  if (pfw::iequals(t, "off")) return 0.0;
  constexpr std::string_view times = "\u00d7";
  for (;;) {
    // Strips any run of trailing 'x' or '×' marks; an upper-case 'X' is not stripped, and the
    // parse then fails.
    if (t.ends_with('x')) {
      t.remove_suffix(1);
    } else if (t.ends_with(times)) {
      t.remove_suffix(times.size());
    } else {
      break;
    }
  }
  t = pfw::trim(t);
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  unsigned long long n = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // The whole remaining text must be an unsigned integer; "2.0" and "2 x2" are rejected.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  switch (n) {
    // A factor of 1 maps to plain 0, the same value "off" gives.
    case 1: return 0.0;
    case 2: return 1.0;
    case 4: return 2.0;
    default: return std::nullopt;
  }
}

// Maps -12 dB to 0, 0 dB to 0.5 and +12 dB to 1; gains outside ±12 clamp to the ends.
double band_gain_to_position(double gain_db) { return std::clamp((gain_db + 12.0) / 24.0, 0.0, 1.0); }

std::span<const std::string_view> saturation_variant_ids(std::string_view id) {
  static constexpr std::string_view ids[] = {"m12", "z0", "p6", "p12", "p18"};
  // Matches the bare "xsat" id and any prefixed id ending in "_xsat"; every other id gets an empty
  // span.
  if (id == "xsat" || id.ends_with("_xsat")) return ids;
  return {};
}

std::span<const std::string_view> enum_variant_ids(std::string_view id) {
  static constexpr std::string_view ids[] = {"link", "stereo"};
  if (id == "mode") return ids;
  return saturation_variant_ids(id);
}

}  // namespace vrk_h47
