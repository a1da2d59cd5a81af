// Partition of an elaborated circuit into per-block sub-networks with ports and loads.
#include "solver/rt_blocks/partition.hpp"

#include <cmath>
#include <limits>
#include <string_view>

#include "solver/rt_blocks/block.hpp"
#include "solver/rt_blocks/element_roles.hpp"

namespace solver {
namespace {

// Marks a circuit node that has no number in the block being built.
constexpr std::uint64_t kNoLocal = std::numeric_limits<std::uint64_t>::max();

// Node names for messages: of several keys of one node the smallest in byte order, for stable texts.
std::vector<std::string> node_names(const Circuit& circuit) {
    // A node without any key keeps an empty name, and keys whose node is out of range are ignored.
    std::vector<std::string> names(circuit.node_count);
    std::vector<bool> named(circuit.node_count, false);
    for (const auto& [name, node] : circuit.nodes) {
        if (node >= names.size()) continue;
        if (!named[node] || name < names[node]) names[node] = name;
        named[node] = true;
    }
    return names;
}

std::optional<Node> lookup(const Circuit& circuit, std::string_view name) {
    const auto it = circuit.nodes.find(std::string(name));
    if (it == circuit.nodes.end()) return std::nullopt;
    return it->second;
}

// Comma-separated node names in the given order, for error texts.
std::string joined(const OwnerTables& tables, const std::vector<Node>& nodes) {
    std::string out;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i > 0) out += ",";
        out += tables.names[nodes[i]];
    }
    return out;
}

// Operating-point junctions for transistors that are to be frozen at their DC point.
void freeze_bjts_at_dc(std::vector<Element>& elements, std::span<const double> x_dc) {
    for (auto& element : elements) {
        auto* bjt = std::get_if<Bjt>(&element);
        // Only BJTs whose lin pair has a non-finite first value are frozen; other BJTs, and those
        // without lin, stay as they are.
        if (bjt == nullptr || !bjt->lin || std::isfinite(bjt->lin->first)) continue;
        const double s = bjt->npn ? 1.0 : -1.0;
        const double vb = x_dc[bjt->b], ve = x_dc[bjt->e], vc = x_dc[bjt->c];
        // Junction voltages are signed by polarity. An npn with vb 0.7, ve 0 and vc 5 gets (0.7,
        // -4.3), and a pnp gets the negated pair.
        bjt->lin = std::pair{s * (vb - ve), s * (vb - vc)};
    }
}

// Elements and capacitors assigned to one block, still in circuit numbering.
struct Assigned {
    // Moved in from the elaboration, with terminals still in circuit node numbers.
    std::vector<Element> elements;
    std::vector<CapacitorEntry> capacitors;
    std::vector<Node> external;  // nodes read from outside, in order of first reference
};

void note_external(Assigned& block, const OwnerTables& tables, std::size_t b, std::span<const Node> terminals) {
    for (Node node : terminals) {
        // Ground and the block's own nodes are skipped; unowned nodes, supply nodes among them,
        // become external.
        if (node == 0 || tables.owner[node] == b) continue;
        bool seen = false;
        // A linear search keeps each node once, at its first reference.
        for (Node e : block.external) seen = seen || e == node;
        if (!seen) block.external.push_back(node);
    }
}

std::string capacitor_text(const CapacitorEntry& cap) {
    return "C " + std::to_string(cap.a) + "-" + std::to_string(cap.b);
}

}  // namespace

// Picks an element's block from the nodes it drives, ignoring ground and supply nodes; the highest
// owning block index wins, e.g. driven nodes in blocks 0 and 2 give block 2. An unowned driven
// node is an error once any driven node is owned. With no owned driven node there is no block,
// unless a terminal touches a block and some driven node is unowned, which is an error.
// description is called only to build an error text.
std::expected<std::optional<std::size_t>, std::string> block_of_element(
    const OwnerTables& tables, std::span<const Node> driven, std::span<const Node> terminals,
    const std::function<std::string()>& description) {
    std::optional<std::size_t> latest;
    std::vector<Node> unowned;
    for (Node node : driven) {
        if (node == 0 || tables.supply[node]) continue;
        if (const auto owner = tables.owner[node]) {
            if (!latest || *owner > *latest) latest = owner;
        } else {
            unowned.push_back(node);
        }
    }
    if (latest) {
        if (unowned.empty()) return latest;
        return std::unexpected(description() + ": uzly " + joined(tables, unowned) + " nemajú blok (blok " +
                               std::string(tables.descriptors[*latest].name) + ")");
    }
    bool touches_block = false;
    for (Node node : terminals) {
        if (node == 0 || tables.supply[node]) continue;
        touches_block = touches_block || tables.owner[node].has_value();
    }
    if (!touches_block || unowned.empty()) return std::optional<std::size_t>{};
    return std::unexpected(description() + ": uzly " + joined(tables, unowned) + " nemajú blok");
}

std::expected<Partition, std::string> partition_blocks(const Circuit& circuit, const ModelParams& params,
                                                       std::span<const BlockDesc> descriptors,
                                                       std::span<const std::uint64_t> input_nodes,
                                                       std::span<const double> x_dc) {
    auto elaboration = elaborate(circuit, params, true);
    if (!elaboration) return std::unexpected(elaboration.error());
    // BJTs marked for freezing take their junctions from the DC solution x_dc, indexed by circuit
    // node.
    freeze_bjts_at_dc(elaboration->elements, x_dc);

    const std::size_t node_count = circuit.node_count;
    OwnerTables tables{std::vector<std::optional<std::size_t>>(node_count), std::vector<bool>(node_count, false),
                       node_names(circuit), descriptors};
    // Each listed net goes to at most one block, and a net named by two descriptors is an error.
    // Names the circuit lacks are skipped.
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        for (std::string_view net : descriptors[i].nets) {
            const auto node = lookup(circuit, net);
            if (!node) continue;
            if (const auto j = tables.owner[*node]) {
                return std::unexpected("net " + std::string(net) + " je v bloku " +
                                       std::string(descriptors[*j].name) + " aj " +
                                       std::string(descriptors[i].name));
            }
            tables.owner[*node] = i;
        }
    }
    // Supply nets are marked so they never decide an element's block or make it fail.
    for (const auto& [net, volts] : params.supplies) {
        if (const auto node = lookup(circuit, net)) tables.supply[*node] = true;
    }

    std::vector<Assigned> assigned(descriptors.size());
    // Elements are moved into their block; those without a block are left out of every block.
    for (auto& element : elaboration->elements) {
        const NodeList driven = driven_nodes(element);
        const NodeList terminals = terminal_nodes(element);
        const auto block = block_of_element(tables, driven.view(), terminals.view(),
                                            [&element] { return element_text(element); });
        if (!block) return std::unexpected(block.error());
        if (!*block) continue;
        note_external(assigned[**block], tables, **block, terminals.view());
        assigned[**block].elements.push_back(std::move(element));
    }
    for (const auto& cap : elaboration->capacitors) {
        const std::array<Node, 2> ends{cap.a, cap.b};
        // A capacitor's two ends serve as both its driven nodes and its terminals.
        const auto block = block_of_element(tables, ends, ends, [&cap] { return capacitor_text(cap); });
        if (!block) return std::unexpected(block.error());
        if (!*block) continue;
        note_external(assigned[**block], tables, **block, ends);
        assigned[**block].capacitors.push_back(cap);
    }

    Partition out;
    for (std::size_t b = 0; b < descriptors.size(); ++b) {
        const BlockDesc& desc = descriptors[b];
        Assigned& mine = assigned[b];
        // Per block, a table from circuit node to local node: ground stays 0, and nodes the block
        // never uses keep kNoLocal.
        std::vector<std::uint64_t> local(node_count, kNoLocal);
        local[0] = 0;
        std::uint64_t m = 0;
        std::vector<OwnedNode> owned;
        std::vector<PortSpec> ports;
        std::vector<Element> elements;

        // Owned nets take local numbers 1..m in descriptor order.
        for (std::string_view net : desc.nets) {
            const auto node = lookup(circuit, net);
            if (!node) continue;
            local[*node] = ++m;
            owned.push_back({*node, m});
        }
        // Each engine input owned by this block becomes a port. Inputs 0 and 1 use
        // input_resistance, and input k ≥ 2 uses extra_input_resistances[k-2], or 100 Ω when that
        // list is shorter; e.g. k = 3 with one extra entry gives 0.01 S.
        for (std::size_t k = 0; k < input_nodes.size(); ++k) {
            if (tables.owner[input_nodes[k]] != b) continue;
            double ohms = params.input_resistance;
            if (k >= 2) ohms = k - 2 < params.extra_input_resistances.size() ? params.extra_input_resistances[k - 2]
                                                                             : 100.0;
            ports.push_back({local[input_nodes[k]], 1.0 / ohms, kPortEngineInput, k});
        }
        // External nodes follow the owned ones, numbered from m+1 in first-reference order. Each
        // gets a kPortConductance resistor to ground and a port that records its circuit node.
        for (std::size_t i = 0; i < mine.external.size(); ++i) {
            const std::uint64_t node = m + i + 1;
            local[mine.external[i]] = node;
            elements.emplace_back(R{node, 0, kPortConductance});
            ports.push_back({node, kPortConductance, kPortEngineNode, mine.external[i]});
        }
        m += mine.external.size();
        // Renumbering has to follow the owned and external numbering, since it reads local. By
        // then every terminal of an assigned element is ground, owned or external.
        const auto to_local = [&local](Node node) { return local[node]; };
        for (auto& element : mine.elements) {
            renumber_terminals(element, to_local);
            elements.push_back(std::move(element));
        }
        for (const BlockLoad& load : desc.loads) {
            const auto node = lookup(circuit, load.name);
            if (!node) continue;
            // A load has to sit on a node the block already numbers, owned or external.
            if (local[*node] == kNoLocal) {
                return std::unexpected("záťaž " + std::string(load.name) + " nie je v bloku " +
                                       std::string(desc.name));
            }
            // An empty target connects the load to ground.
            Node target = 0;
            if (!load.target.empty()) {
                const auto found = lookup(circuit, load.target);
                if (!found) {
                    return std::unexpected("záťaž " + std::string(load.name) + ": cieľ " +
                                           std::string(load.target) + " neexistuje");
                }
                target = *found;
            }
            // A target the block does not number yet becomes a new port node, in the same way as
            // an external node.
            if (local[target] == kNoLocal) {
                local[target] = ++m;
                elements.emplace_back(R{m, 0, kPortConductance});
                ports.push_back({m, kPortConductance, kPortEngineNode, target});
            }
            // The load is a resistor of conductance 1/value between its node and its target.
            elements.emplace_back(R{local[*node], local[target], 1.0 / load.value});
        }
        std::vector<CapacitorEntry> capacitors = localize_capacitors(mine.capacitors, local);
        // Simplification may rewrite the elements, capacitors, ports and owned list, and it
        // returns the new node count.
        if (params.simplify_blocks) {
            m = simplify_block(elements, capacitors, ports, owned, m, params.merge_series_diodes);
        }
        // The five output lists stay parallel, with one entry per descriptor in descriptor order.
        out.elements.push_back(std::move(elements));
        out.capacitors.push_back(std::move(capacitors));
        out.ports.push_back(std::move(ports));
        out.node_counts.push_back(m);
        out.owned_nodes.push_back(std::move(owned));
    }
    return out;
}

std::vector<CapacitorEntry> localize_capacitors(std::span<const CapacitorEntry> capacitors,
                                                std::span<const std::uint64_t> table) {
    std::vector<CapacitorEntry> out;
    out.reserve(capacitors.size());
    // Both ends are mapped through the table, and the capacitance is kept.
    for (const auto& cap : capacitors) out.push_back({table[cap.a], table[cap.b], cap.c});
    return out;
}

}  // namespace solver
