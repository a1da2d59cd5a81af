// JSON reading for untrusted documents: nlohmann-json silently keeps the last of two equal keys
// and recurses when it writes deep documents, so this reader reports duplicate keys with the
// path they sit under and refuses documents nested deeper than a limit.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pfw {

struct CheckedJson {
  nlohmann::json value;
  // For each duplicate key: the keys of the enclosing objects, outermost first, then the key.
  std::vector<std::vector<std::string>> duplicates;
};

inline constexpr int kMaxJsonDepth = 64;

// Parses a whole document; fails with a message for malformed text or too deep nesting.
std::expected<CheckedJson, std::string> parse_json_checked(std::string_view text,
                                                           int max_depth = kMaxJsonDepth);

// Parses a document that must be well formed and free of duplicate keys at every depth.
std::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text);

// Compact JSON text; invalid UTF-8 in strings is replaced instead of throwing.
std::string dump_json(const nlohmann::json& value);

}  // namespace pfw
