// The derived parameter map.
#include "pfw/param_map.hpp"

#include <fmt/format.h>

namespace pfw {

// Mixes each byte of the id into a 32-bit hash by xor then multiply, so an id string always maps
// to the same number. The all-ones value is never returned; a hash equal to it becomes 0xFFFFFFFE.
std::uint32_t stable_param_id(std::string_view id) noexcept {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : id) {
    h ^= c;
    h *= 16777619u;
  }
  return h == 0xFFFFFFFFu ? 0xFFFFFFFEu : h;
}

// Ids are checked by string first and by hash second, so a repeated id reports "appears twice"
// instead of a collision with itself, while two different ids with equal hashes fail the build.
// numeric_ids_ stays index-aligned with entries_.
std::expected<ParamMap, std::string> ParamMap::build(Params& params) {
  ParamMap map;
  map.entries_ = params.parameter_list();
  map.numeric_ids_.reserve(map.entries_.size());
  for (std::size_t i = 0; i < map.entries_.size(); ++i) {
    const auto& e = map.entries_[i];
    if (e.param == nullptr) return std::unexpected(fmt::format("parameter {} has no object", e.id));
    const auto numeric = stable_param_id(e.id);
    if (!map.by_id_.emplace(e.id, i).second) {
      return std::unexpected(fmt::format("parameter id {} appears twice", e.id));
    }
    if (!map.by_numeric_.emplace(numeric, i).second) {
      return std::unexpected(fmt::format("parameter id {} collides with {}", e.id,
                                         map.entries_[map.by_numeric_.at(numeric)].id));
    }
    map.numeric_ids_.push_back(numeric);
  }
  return map;
}

std::ptrdiff_t ParamMap::index_of(std::string_view id) const {
  const auto it = by_id_.find(std::string(id));
  return it == by_id_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
}

std::ptrdiff_t ParamMap::index_of_numeric(std::uint32_t numeric_id) const {
  const auto it = by_numeric_.find(numeric_id);
  return it == by_numeric_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
}

Param* ParamMap::find(std::string_view id) const {
  const auto i = index_of(id);
  return i < 0 ? nullptr : entries_[static_cast<std::size_t>(i)].param;
}

}  // namespace pfw
