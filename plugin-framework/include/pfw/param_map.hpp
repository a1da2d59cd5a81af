// The derived parameter map: the parameter list in host order with stable numeric ids.
//
// The numeric id of a parameter is a hash of its string id, never its position, so a host's
// saved automation keeps pointing at the same parameter when a version adds or moves one.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pfw/params.hpp"

namespace pfw {

// 32-bit FNV-1a of the id; the value 0xFFFFFFFF (CLAP's invalid id) is never produced.
std::uint32_t stable_param_id(std::string_view id) noexcept;

class ParamMap {
 public:
  // Fails with a message when two entries share a string id or a numeric id, or when an entry
  // has no parameter.
  static std::expected<ParamMap, std::string> build(Params& params);

  std::size_t size() const noexcept { return entries_.size(); }
  const ParamEntry& entry(std::size_t index) const { return entries_[index]; }
  std::uint32_t numeric_id(std::size_t index) const { return numeric_ids_[index]; }
  const std::vector<ParamEntry>& entries() const noexcept { return entries_; }

  // Position of a parameter by string id or numeric id; -1 when there is none.
  std::ptrdiff_t index_of(std::string_view id) const;
  std::ptrdiff_t index_of_numeric(std::uint32_t numeric_id) const;
  Param* find(std::string_view id) const;

 private:
  std::vector<ParamEntry> entries_;
  std::vector<std::uint32_t> numeric_ids_;
  std::unordered_map<std::string, std::size_t> by_id_;
  std::unordered_map<std::uint32_t, std::size_t> by_numeric_;
};

}  // namespace pfw
