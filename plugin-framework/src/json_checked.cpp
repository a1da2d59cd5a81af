// JSON reading for untrusted documents.
#include "pfw/json_checked.hpp"

#include <set>

namespace pfw {
namespace {

// One open container: whether it is an object, the keys already seen in it, and the key whose
// value is being read, which is used to build duplicate paths.
struct Frame {
  bool is_object = false;
  std::set<std::string> keys;
  std::string current_key;
};

}  // namespace

std::expected<CheckedJson, std::string> parse_json_checked(std::string_view text, int max_depth) {
  using nlohmann::json;
  CheckedJson out;
  // Frames by depth; nlohmann passes the depth of the event, also inside dropped containers.
  std::vector<Frame> frames;
  bool too_deep = false;
  auto cb = [&](int depth, json::parse_event_t event, json& parsed) -> bool {
    // A negative depth is treated as 0.
    const auto d = static_cast<std::size_t>(depth < 0 ? 0 : depth);
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        // A container that starts at depth d is rejected when d >= max_depth; returning false
        // drops it.
        if (depth >= max_depth) {
          too_deep = true;
          return false;
        }
        // End events are not handled, so resize(d) discards frames of containers that have closed,
        // and the new frame lands at index d.
        frames.resize(d);
        frames.push_back(Frame{event == json::parse_event_t::object_start, {}, {}});
        return true;
      case json::parse_event_t::key: {
        // A key at depth d belongs to the frame at d - 1; keys without such a frame are ignored.
        if (d == 0 || d > frames.size()) return true;
        auto& top = frames[d - 1];
        // A key that is not a string is recorded as the empty string.
        std::string key = parsed.is_string() ? parsed.get<std::string>() : std::string();
        if (!top.keys.insert(key).second) {
          std::vector<std::string> path;
          // The path takes the current key of each enclosing object, and arrays add nothing. For
          // example, {"a":[{"x":1,"x":2}]} records the path ["a","x"].
          for (std::size_t i = 0; i + 1 < d; ++i) {
            if (frames[i].is_object) path.push_back(frames[i].current_key);
          }
          path.push_back(key);
          out.duplicates.push_back(std::move(path));
        }
        top.current_key = std::move(key);
        return true;
      }
      default:
        return true;
    }
  };
  // With allow_exceptions false, malformed input yields a discarded value; the catch turns any
  // other exception into an error string.
  try {
    out.value = json::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/false);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("JSON: ") + e.what());
  }
  // Depth is checked first because a rejected container can also leave the whole value discarded,
  // and the depth message is more specific.
  if (too_deep) return std::unexpected("JSON: nested too deep");
  if (out.value.is_discarded()) return std::unexpected("JSON: malformed document");
  return out;
}

// Rejects the document if any key repeats at any depth.
std::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text) {
  auto parsed = parse_json_checked(text);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->duplicates.empty()) return std::unexpected("JSON: duplicate key");
  return std::move(parsed->value);
}

std::string dump_json(const nlohmann::json& value) {
  // Compact output that keeps non-ASCII characters and replaces invalid UTF-8 instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace pfw
