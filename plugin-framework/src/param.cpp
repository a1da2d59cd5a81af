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

Param::Param(ParamSpec spec) : spec_(std::move(spec)), value_(0.0) {
  if (spec_.kind == ParamKind::Bool) {
    spec_.min = 0.0;
    spec_.max = 1.0;
  }
  if (spec_.kind == ParamKind::Enum) {
    spec_.min = 0.0;
    spec_.max = spec_.variants.empty() ? 0.0 : static_cast<double>(spec_.variants.size() - 1);
  }
  if (!(spec_.max >= spec_.min)) spec_.max = spec_.min;
  spec_.default_value = sanitize(spec_.default_value).value_or(spec_.min);
  value_.store(spec_.default_value, std::memory_order_relaxed);
}

Param::Param(Param&& other) noexcept
    : spec_(std::move(other.spec_)), value_(other.value()), smoother_(other.smoother_) {}

Param Param::make_float(std::string id, std::string name, double min, double max, double def,
                        std::string unit, double smoothing_ms, FormatFn format, ParseFn parse) {
  return Param(ParamSpec{.id = std::move(id),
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
  return Param(ParamSpec{.id = std::move(id),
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
  return Param(ParamSpec{.id = std::move(id),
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

Param Param::make_enum(std::string id, std::string name, std::vector<EnumVariant> variants,
                       int def_index) {
  return Param(ParamSpec{.id = std::move(id),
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
  if (spec_.kind == ParamKind::Float) return 0;
  return static_cast<int>(spec_.max - spec_.min);
}

std::optional<double> Param::sanitize(double plain) const noexcept {
  if (!std::isfinite(plain)) return std::nullopt;
  double v = std::clamp(plain, spec_.min, spec_.max);
  if (spec_.kind == ParamKind::Float) {
    v = static_cast<double>(static_cast<float>(v));
    // Rounding to single precision may step just outside the range.
    v = std::clamp(v, spec_.min, spec_.max);
  } else {
    v = std::clamp(std::round(v), spec_.min, spec_.max);
  }
  return v;
}

bool Param::set_plain(double plain) noexcept {
  const auto v = sanitize(plain);
  if (!v) return false;
  value_.store(*v, std::memory_order_relaxed);
  return true;
}

double Param::to_normalized(double plain) const noexcept {
  const double span = spec_.max - spec_.min;
  if (!(span > 0.0) || !std::isfinite(plain)) return 0.0;
  return std::clamp((plain - spec_.min) / span, 0.0, 1.0);
}

double Param::from_normalized(double normalized) const noexcept {
  if (!std::isfinite(normalized)) return std::numeric_limits<double>::quiet_NaN();
  const double n = std::clamp(normalized, 0.0, 1.0);
  const double v = spec_.min + n * (spec_.max - spec_.min);
  return is_stepped() ? std::round(v) : v;
}

std::string Param::text_for_plain(double plain) const {
  const double v = sanitize(plain).value_or(spec_.default_value);
  switch (spec_.kind) {
    case ParamKind::Float:
      return (spec_.format ? spec_.format(v) : fmt::format("{:.2f}", v)) + spec_.unit;
    case ParamKind::Int:
      return (spec_.format ? spec_.format(v) : fmt::format("{}", static_cast<long long>(v))) +
             spec_.unit;
    case ParamKind::Bool:
      return v >= 0.5 ? "On" : "Off";
    case ParamKind::Enum: {
      const auto i = static_cast<std::size_t>(v);
      return i < spec_.variants.size() ? spec_.variants[i].display_name : std::string();
    }
  }
  return {};
}

std::optional<double> Param::plain_for_text(std::string_view text) const {
  std::optional<double> v;
  switch (spec_.kind) {
    case ParamKind::Float:
    case ParamKind::Int:
      v = spec_.parse ? spec_.parse(text) : parse_leading_double(trim(text));
      break;
    case ParamKind::Bool: {
      const auto t = trim(text);
      if (iequals(t, "on") || iequals(t, "true") || t == "1") v = 1.0;
      if (iequals(t, "off") || iequals(t, "false") || t == "0") v = 0.0;
      break;
    }
    case ParamKind::Enum: {
      const auto t = trim(text);
      for (std::size_t i = 0; i < spec_.variants.size(); ++i) {
        if (iequals(t, spec_.variants[i].display_name) || t == spec_.variants[i].id) {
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

TaggedValue Param::to_tagged(double plain) const {
  const double v = sanitize(plain).value_or(spec_.default_value);
  switch (spec_.kind) {
    case ParamKind::Float:
      return static_cast<float>(v);
    case ParamKind::Int:
      return static_cast<std::int32_t>(v);
    case ParamKind::Bool:
      return v >= 0.5;
    case ParamKind::Enum: {
      const auto i = static_cast<std::size_t>(v);
      return i < spec_.variants.size() ? spec_.variants[i].id : std::string();
    }
  }
  return 0.0f;
}

std::optional<double> Param::plain_for_tagged(const TaggedValue& tv) const {
  std::optional<double> v;
  switch (spec_.kind) {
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
        for (std::size_t i = 0; i < spec_.variants.size(); ++i) {
          if (*s == spec_.variants[i].id) v = static_cast<double>(i);
        }
      }
      break;
  }
  if (!v) return std::nullopt;
  return sanitize(*v);
}

}  // namespace pfw
