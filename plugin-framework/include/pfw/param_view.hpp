// What an editor or a preset browser reads of one parameter, whatever its type.
#pragma once

#include <string>
#include <string_view>

namespace pfw {

enum class ParamKind { Float, Int, Bool, Enum };

// A read-only view of a parameter. Every accessor may be called from the GUI thread while the
// audio thread runs; values are read from the parameter's atomics.
class ParamView {
 public:
  virtual ~ParamView() = default;
  virtual std::string_view id() const = 0;
  virtual ParamKind kind() const = 0;
  // Current plain value through the parameter's range, 0..1.
  virtual double normalized() const = 0;
  // Default plain value through the parameter's range, 0..1.
  virtual double default_normalized() const = 0;
  // 0 for a float parameter; maximum minus minimum for an integer or enumeration; 1 for a switch.
  virtual int step_count() const = 0;
  // The value text (with its unit) that the host would show for this normalized value.
  virtual std::string text_for_normalized(double normalized) const = 0;
};

}  // namespace pfw
