// Parameter objects: ranges, normalisation, texts and tagged values.
#include "pfw/param.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <fmt/format.h>
#include <utility>

#include "pfw/text_util.hpp"

namespace pfw {

// Bool and Enum ranges are set here whatever the definition gives: Bool is 0..1 and Enum is
// 0..count-1, so three variants give 0..2 and none give 0..0. The default then passes through
// sanitize like any later value, and a non-finite default becomes min.
Param::Param(ParamDef def) : def_(std::move(def)), value_(0.0) {
  if (def_.kind == ParamKind::Bool) {
    def_.min = 0.0;
    def_.max = 1.0;
  }
  if (def_.kind == ParamKind::Enum) {
    def_.min = 0.0;
    def_.max = def_.variants.empty() ? 0.0 : static_cast<double>(def_.variants.size() - 1);
  }
  // Written as a negated comparison so that a NaN max also collapses the range to the single value
  // min; an inverted range like 5..2 becomes 5..5.
  if (!(def_.max >= def_.min)) def_.max = def_.min;
  def_.default_value = sanitize(def_.default_value).value_or(def_.min);
  value_.store(def_.default_value, std::memory_order_relaxed);
}

// std::atomic cannot be moved, so the new value_ starts from other.value(); the smoother is copied
// rather than moved.
Param::Param(Param&& other) noexcept
    : def_(std::move(other.def_)), value_(other.value()), smoother_(other.smoother_) {}

Param Param::make_float(std::string id, std::string name, double min, double max, double def,
                        std::string unit, double smoothing_ms, FormatFn format, ParseFn parse) {
  return Param(ParamDef{.id = std::move(id),
                         .name = std::move(name),
                         .kind = ParamKind::Float,
                         .min = static_cast<double>(min),
                         .max = static_cast<double>(max),
                         .default_value = static_cast<double>(def),
                         .unit = std::move(unit),
                         .smoothing_ms = smoothing_ms,
                         .format = std::move(format),
                         .parse = std::move(parse),
                         .variants = {}});
}

Param Param::make_int(std::string id, std::string name, int min, int max, int def,
                      FormatFn format, ParseFn parse) {
  return Param(ParamDef{.id = std::move(id),
                         .name = std::move(name),
                         .kind = ParamKind::Int,
                         .min = static_cast<double>(min),
                         .max = static_cast<double>(max),
                         .default_value = static_cast<double>(def),
                         .unit = {},
                         .smoothing_ms = 0.0,
                         .format = std::move(format),
                         .parse = std::move(parse),
                         .variants = {}});
}

Param Param::make_bool(std::string id, std::string name, bool def) {
  return Param(ParamDef{.id = std::move(id),
                         .name = std::move(name),
                         .kind = ParamKind::Bool,
                         .min = 0.0,
                         .max = 1.0,
                         .default_value = def ? 1.0 : 0.0,
                         .unit = {},
                         .smoothing_ms = 0.0,
                         .format = {},
                         .parse = {},
                         .variants = {}});
}

// The min and max given here are replaced by the constructor from the variant count, and an
// out-of-range def_index is clamped by sanitize, so index 9 with three variants becomes 2.
Param Param::make_enum(std::string id, std::string name, std::vector<EnumVariant> variants,
                       int def_index) {
  return Param(ParamDef{.id = std::move(id),
                         .name = std::move(name),
                         .kind = ParamKind::Enum,
                         .min = 0.0,
                         .max = 0.0,
                         .default_value = static_cast<double>(def_index),
                         .unit = {},
                         .smoothing_ms = 0.0,
                         .format = {},
                         .parse = {},
                         .variants = std::move(variants)});
}

int Param::step_count() const {
  if (def_.kind == ParamKind::Float) return 0;
  return static_cast<int>(def_.max - def_.min);
}

// Non-finite input is refused and the rest is clamped into the range. Float values are rounded to
// single precision so the stored double equals what the f32 alternative in to_tagged carries;
// other kinds round to a whole number, half away from zero, so 2.5 becomes 3.
std::optional<double> Param::sanitize(double plain) const noexcept {
  if (!std::isfinite(plain)) return std::nullopt;
  double v = std::clamp(plain, def_.min, def_.max);
  if (def_.kind == ParamKind::Float) {
    v = static_cast<double>(static_cast<float>(v));
    // Rounding to single precision may step just outside the range.
    v = std::clamp(v, def_.min, def_.max);
  } else {
    // Clamped again because rounding can leave a bound that is not whole: with min 0.4, an input
    // of 0.4 rounds to 0 and is pulled back to 0.4.
    v = std::clamp(std::round(v), def_.min, def_.max);
  }
  return v;
}

bool Param::set_plain(double plain) noexcept {
  const auto v = sanitize(plain);
  if (!v) return false;
  value_.store(*v, std::memory_order_relaxed);
  return true;
}

// Linear map into 0..1; a range of zero width, such as an Enum with one variant, maps everything
// to 0. Example: -12..12 and 3 give 15/24 = 0.625.
double Param::to_normalized(double plain) const noexcept {
  const double span = def_.max - def_.min;
  if (!(span > 0.0) || !std::isfinite(plain)) return 0.0;
  return std::clamp((plain - def_.min) / span, 0.0, 1.0);
}

// Non-finite input gives NaN rather than a clamped value, so callers can refuse it. Stepped kinds
// snap to the nearest step: Int 0..4 with 0.6 gives 2.4, then 2.
double Param::from_normalized(double normalized) const noexcept {
  if (!std::isfinite(normalized)) return std::numeric_limits<double>::quiet_NaN();
  const double n = std::clamp(normalized, 0.0, 1.0);
  const double v = def_.min + n * (def_.max - def_.min);
  return is_stepped() ? std::round(v) : v;
}

// An invalid plain value shows the default's text. The unit is appended directly, so any space
// before it belongs to the unit string.
std::string Param::text_for_plain(double plain) const {
  const double v = sanitize(plain).value_or(def_.default_value);
  switch (def_.kind) {
    case ParamKind::Float:
      return (def_.format ? def_.format(v) : fmt::format("{:.2f}", v)) + def_.unit;
    case ParamKind::Int:
      return (def_.format ? def_.format(v) : fmt::format("{}", static_cast<long long>(v))) +
             def_.unit;
    case ParamKind::Bool:
      return v >= 0.5 ? "On" : "Off";
    case ParamKind::Enum: {
      const auto i = static_cast<std::size_t>(v);
      return i < def_.variants.size() ? def_.variants[i].display_name : std::string();
    }
  }
  return {};
}

// Numbers use the custom parser when set, otherwise the leading number of the trimmed text, so
// "3.5 dB" gives 3.5. Bool takes on/true/1 or off/false/0; Enum takes a display name in any case
// or an exact id, and the first match wins. A match is sanitized, so Int 0..4 with "7" gives 4.
std::optional<double> Param::plain_for_text(std::string_view text) const {
  std::optional<double> v;
  switch (def_.kind) {
    case ParamKind::Float:
    case ParamKind::Int:
      v = def_.parse ? def_.parse(text) : parse_leading_double(trim(text));
      break;
    case ParamKind::Bool: {
      const auto t = trim(text);
      if (iequals(t, "on") || iequals(t, "true") || t == "1") v = 1.0;
      if (iequals(t, "off") || iequals(t, "false") || t == "0") v = 0.0;
      break;
    }
    case ParamKind::Enum: {
      const auto t = trim(text);
      for (std::size_t i = 0; i < def_.variants.size(); ++i) {
        if (iequals(t, def_.variants[i].display_name) || t == def_.variants[i].id) {
          v = static_cast<double>(i);
          break;
        }
      }
      break;
    }
  }
  if (!v) return std::nullopt;
  return sanitize(*v);
}

// Each kind has its own alternative: float, 32-bit int, bool, or the variant's id.
TaggedValue Param::to_tagged(double plain) const {
  const double v = sanitize(plain).value_or(def_.default_value);
  switch (def_.kind) {
    case ParamKind::Float:
      return static_cast<float>(v);
    case ParamKind::Int:
      return static_cast<std::int32_t>(v);
    case ParamKind::Bool:
      return v >= 0.5;
    case ParamKind::Enum: {
      const auto i = static_cast<std::size_t>(v);
      return i < def_.variants.size() ? def_.variants[i].id : std::string();
    }
  }
  return 0.0f;
}

// The tag must match the kind, so an i32 for a Float parameter gives nullopt instead of a
// conversion. Enum ids compare exactly, and with no break the last matching index wins.
std::optional<double> Param::plain_for_tagged(const TaggedValue& tv) const {
  std::optional<double> v;
  switch (def_.kind) {
    case ParamKind::Float:
      if (const auto* f = std::get_if<float>(&tv)) v = static_cast<double>(*f);
      break;
    case ParamKind::Int:
      if (const auto* i = std::get_if<std::int32_t>(&tv)) v = static_cast<double>(*i);
      break;
    case ParamKind::Bool:
      if (const auto* b = std::get_if<bool>(&tv)) v = *b ? 1.0 : 0.0;
      break;
    case ParamKind::Enum:
      if (const auto* s = std::get_if<std::string>(&tv)) {
        for (std::size_t i = 0; i < def_.variants.size(); ++i) {
          if (*s == def_.variants[i].id) v = static_cast<double>(i);
        }
      }
      break;
  }
  if (!v) return std::nullopt;
  return sanitize(*v);
}

}  // namespace pfw
