// One tagged parameter value: exactly one of "f32", "i32", "bool" or "string".
// The saved state and the preset documents store values in this one form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace pfw {

using TaggedValue = std::variant<float, std::int32_t, bool, std::string>;

// The tag a value is written under, in the order of the variant's alternatives.
constexpr std::string_view tag_of(const TaggedValue& v) noexcept {
  constexpr std::string_view tags[] = {"f32", "i32", "bool", "string"};
  return tags[v.index()];
}

}  // namespace pfw
