// The parsed board netlist: components, nets and the pin-to-net map.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace solver {

struct NetlistComponent {
    std::string ref;    // reference designator
    std::string value;  // value text with unit letters
    std::string part;   // part (model) name from libsource
};

struct Netlist {
    std::vector<NetlistComponent> components;                        // text order, duplicates kept
    std::unordered_map<std::string, std::string> pin_to_net;         // "ref.pin" -> net name
    std::unordered_map<std::string, std::vector<std::string>> nets;  // net name -> pin keys in text order
};

// Pin key of a component reference and a pin name: "{ref}.{pin}".
std::string pin_key(std::string_view ref, std::string_view pin);

// Reads the netlist text. Errors are the reader's texts and "netlist: časť 1"
// (no components) or "netlist: časť 2" (no nets). No partial result.
std::expected<Netlist, std::string> parse_netlist(std::string_view text);

// Reads a whole file and parses it; a read failure returns the I/O error text.
std::expected<Netlist, std::string> parse_netlist_file(const std::filesystem::path& path);

using NetsByRef = std::unordered_map<std::string, std::vector<std::string>>;
using NetSet = std::unordered_set<std::string>;

// Step of a filtering cursor: the next reference of `rest` that has no entry
// in `nets_by_ref` or has at least one net outside `set` (an entry without
// nets counts as inside). Advances `rest` past what it read.
std::optional<std::string> next_name_not_in_set(std::span<const NetlistComponent>& rest,
                                                const NetsByRef& nets_by_ref, const NetSet& set);

// Step of a collecting cursor: the node number of the next name of `rest`, or,
// for a name missing from `nodes`, "chýba net {}" in `error` and the end.
std::optional<std::uint64_t> find_net(std::span<const std::string>& rest,
                                      const std::unordered_map<std::string, std::uint64_t>& nodes,
                                      std::optional<std::string>& error);

}  // namespace solver
