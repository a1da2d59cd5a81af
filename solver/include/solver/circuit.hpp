// A netlist with numbered nodes: ground first, sorted nets, then internal nodes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "solver/netlist.hpp"

namespace solver {

using Node = std::uint64_t;  // 0 is ground; node k >= 1 is entry k-1 of a solution vector

struct Circuit {
    Netlist netlist;                               // taken over from number_nodes
    std::unordered_map<std::string, Node> nodes;   // "GND" is always 0
    std::uint64_t node_count = 1;                  // including ground

    // Number of `name`, adding it with the next number when it is new.
    Node node_or_insert(std::string_view name);
};

// Numbers a netlist deterministically: "GND" 0, the other nets in ascending
// byte order, then the inner nodes of connected op-amp units ("{ref}_x{pin}"),
// then those of inductor parts ("{ref}_xl", "{ref}_e", "{ref}_m").
Circuit number_nodes(Netlist netlist);

std::expected<Circuit, std::string> circuit_from_file(const std::filesystem::path& path);

// "{ref}_x{out_pin}": the inner node of an op-amp unit.
std::string format_opamp_node(std::string_view ref, std::string_view out_pin);

}  // namespace solver
