// Deterministic node numbering of a parsed netlist.
#include "solver/circuit.hpp"

#include <algorithm>
#include <vector>

#include "solver/fnv.hpp"
#include "solver/part_table.hpp"

namespace solver {

// Returns the number already stored for `name`; otherwise it assigns the current `node_count` and
// then increments it. A repeated name therefore keeps its first number and does not consume a new
// one.
Node Circuit::node_or_insert(std::string_view name) {
    const auto it = nodes.find(std::string(name));
    if (it != nodes.end()) return it->second;
    const Node number = node_count++;
    nodes.emplace(std::string(name), number);
    return number;
}

std::string format_opamp_node(std::string_view ref, std::string_view out_pin) {
    std::string name(ref);
    name.append("_x").append(out_pin);
    return name;
}

// Numbers nodes in four fixed passes: GND, sorted net names, op-amp output inner nodes, then
// inductor inner nodes. The result does not depend on the map's iteration order. For example, nets
// {"B", "A", "GND"} give GND 0, A 1 and B 2, and the inner nodes start at 3.
Circuit number_nodes(Netlist netlist) {
    Circuit circuit;
    circuit.netlist = std::move(netlist);
    auto& nodes = circuit.nodes;
    // GND is pinned to 0 even when the netlist has no net of that name. The loop below skips it,
    // so it keeps 0.
    nodes["GND"] = 0;
    Node next = 1;
    // A name already present takes the new number; the counter advances regardless.
    const auto add = [&](std::string name) { nodes[std::move(name)] = next++; };

    std::vector<std::string> names;
    names.reserve(circuit.netlist.nets.size());
    for (const auto& [name, pins] : circuit.netlist.nets) names.push_back(name);
    std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned char
    for (std::string& name : names) {
        if (name != "GND") add(std::move(name));
    }

    // Only units whose output pin appears in `pin_to_net` get an inner node. Unit output "1" of U1
    // becomes "U1_x1", which is the same text `format_opamp_node` builds elsewhere.
    for (const NetlistComponent& comp : circuit.netlist.components) {
        const auto table = opamp_unit_table(fnv1a64(comp.part));
        if (!table) continue;
        for (const OpAmpUnit& unit : units_of(*table)) {
            if (circuit.netlist.pin_to_net.contains(pin_key(comp.ref, unit.out))) {
                add(format_opamp_node(comp.ref, unit.out));
            }
        }
    }
    // Runs after every op-amp node has been numbered. Each inductor gets "_xl", plus "_e" or "_m"
    // depending on its kind.
    for (const NetlistComponent& comp : circuit.netlist.components) {
        const auto kind = inductor_kind(fnv1a64(comp.part));
        if (!kind) continue;
        add(comp.ref + "_xl");
        if (*kind == InductorKind::SeriesPin2) add(comp.ref + "_e");
        if (*kind == InductorKind::SeriesPin1) add(comp.ref + "_m");
    }
    // One past the highest number, so the count includes GND. `dc_system` subtracts that one
    // again.
    circuit.node_count = next;
    return circuit;
}

std::expected<Circuit, std::string> circuit_from_file(const std::filesystem::path& path) {
    auto netlist = parse_netlist_file(path);
    if (!netlist) return std::unexpected(std::move(netlist.error()));
    return number_nodes(std::move(*netlist));
}

}  // namespace solver
