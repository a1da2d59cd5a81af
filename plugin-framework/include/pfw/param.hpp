// One plug-in parameter: a linear range, a default, an atomic plain value, optional linear
// smoothing and the value-to-text and text-to-value callbacks the host and the editor use.
//
// 1. Build it from a ParamDef (the Param::make_* helpers fill the kind-specific parts).
// 2. Any thread reads value(); the framework writes it through set_plain / set_normalized,
//    which refuse non-finite values and clamp into the range.
// 3. The audio thread owns smoother(): the framework retargets it before each piece of a block
//    and advances it after the piece; the plug-in reads smoother().value_at(i).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pfw/linear_smoother.hpp"
#include "pfw/param_view.hpp"
#include "pfw/tagged_value.hpp"

namespace pfw {

// Plain value to text, without the unit (the framework appends it for the host).
using FormatFn = std::function<std::string(double plain)>;
// Text to plain value; no value when the text cannot be read.
using ParseFn = std::function<std::optional<double>(std::string_view text)>;

struct EnumVariant {
  std::string display_name;  // what host and editor show
  std::string id;            // what saved state and presets store
};

struct ParamDef {
  std::string id;    // local id; parameter lists may prefix it
  std::string name;  // host-visible name
  ParamKind kind = ParamKind::Float;
  double min = 0.0;
  double max = 1.0;
  double default_value = 0.0;
  std::string unit;          // appended to the value text, e.g. " dB"
  double smoothing_ms = 0.0;  // 0: no smoothing
  FormatFn format;            // optional for every kind
  ParseFn parse;              // optional for every kind
  std::vector<EnumVariant> variants;  // enumerations only, index order
};

class Param final : public ParamView {
 public:
  explicit Param(ParamDef def);
  // Moves exist only so that parameter sets can be built by value; never move a live parameter.
  Param(Param&& other) noexcept;
  Param& operator=(Param&&) = delete;
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;

  static Param make_float(std::string id, std::string name, double min, double max, double def,
                          std::string unit, double smoothing_ms, FormatFn format, ParseFn parse);
  static Param make_int(std::string id, std::string name, int min, int max, int def,
                        FormatFn format, ParseFn parse);
  static Param make_bool(std::string id, std::string name, bool def);
  static Param make_enum(std::string id, std::string name, std::vector<EnumVariant> variants,
                         int def_index);

  // ParamView
  std::string_view id() const override { return def_.id; }
  ParamKind kind() const override { return def_.kind; }
  double normalized() const override { return to_normalized(value()); }
  double default_normalized() const override { return to_normalized(def_.default_value); }
  int step_count() const override;
  std::string text_for_normalized(double normalized) const override {
    return text_for_plain(from_normalized(normalized));
  }

  const ParamDef& def() const noexcept { return def_; }
  std::string_view name() const noexcept { return def_.name; }
  double min() const noexcept { return def_.min; }
  double max() const noexcept { return def_.max; }
  double default_value() const noexcept { return def_.default_value; }
  bool is_stepped() const noexcept { return def_.kind != ParamKind::Float; }

  // Current plain value (any thread).
  double value() const noexcept { return value_.load(std::memory_order_relaxed); }
  float float_value() const noexcept { return static_cast<float>(value()); }
  std::int32_t int_value() const noexcept { return static_cast<std::int32_t>(value()); }
  bool bool_value() const noexcept { return value() >= 0.5; }
  // Index of an enumeration's variant.
  std::size_t index() const noexcept { return static_cast<std::size_t>(int_value()); }

  // Refuses a non-finite value (returns false); otherwise clamps, snaps stepped kinds to whole
  // numbers and single-precision kinds to floats, stores and returns true.
  bool set_plain(double plain) noexcept;
  bool set_normalized(double normalized) noexcept { return set_plain(from_normalized(normalized)); }
  void reset_to_default() noexcept { set_plain(def_.default_value); }

  // The plain value set_plain would store; no value for a non-finite input.
  std::optional<double> sanitize(double plain) const noexcept;
  double to_normalized(double plain) const noexcept;
  double from_normalized(double normalized) const noexcept;

  // Value text with the unit, as the host shows it.
  std::string text_for_plain(double plain) const;
  // Plain value for a typed text; no value when it cannot be read or is not finite.
  std::optional<double> plain_for_text(std::string_view text) const;

  // The saved-state form: "f32" for floats, "i32" for integers, "bool" for switches and the
  // variant id as "string" for enumerations.
  TaggedValue to_tagged(double plain) const;
  TaggedValue tagged() const { return to_tagged(value()); }
  // Plain value for a saved-state value; no value when the tag does not fit or it is not finite.
  std::optional<double> plain_for_tagged(const TaggedValue& v) const;

  bool has_smoothing() const noexcept { return def_.smoothing_ms > 0.0; }
  // Audio thread only.
  LinearSmoother& smoother() noexcept { return smoother_; }
  const LinearSmoother& smoother() const noexcept { return smoother_; }

 private:
  ParamDef def_;
  std::atomic<double> value_;
  LinearSmoother smoother_;
};

}  // namespace pfw
