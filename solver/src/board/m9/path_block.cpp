// The one-block path descriptor of an elaborated circuit.
#include "solver/board/path_block.hpp"

#include <algorithm>
#include <type_traits>

#include "solver/elaborate.hpp"

namespace solver::board {
namespace {

// Marks every node the element touches. A node index outside `used` aborts. Any element type not
// listed here is read through its a and b terminals.
void mark_element(const Element& element, std::vector<std::uint8_t>& used) {
    const auto mark = [&used](std::initializer_list<Node> nodes) {
        for (Node n : nodes) {
            if (n >= used.size()) std::abort();  // broken elaboration invariant
            used[n] = 1;
        }
    };
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Bjt>) {
                mark({e.c, e.b, e.e});
            } else if constexpr (std::is_same_v<T, Pmos> || std::is_same_v<T, Njfet>) {
                mark({e.d, e.g, e.s});
            } else if constexpr (std::is_same_v<T, OpAmp>) {
                mark({e.p, e.m, e.o});
            } else if constexpr (std::is_same_v<T, OpAmp2>) {
                mark({e.p, e.m, e.x, e.o});
            } else if constexpr (std::is_same_v<T, Gyr>) {
                mark({e.a, e.b, e.c, e.d});
            } else if constexpr (std::is_same_v<T, Diode> || std::is_same_v<T, DiodeRs>) {
                mark({e.a, e.k});
            } else {
                mark({e.a, e.b});
            }
        },
        element);
}

}  // namespace

// Marks the nodes used by elaborated elements and capacitors, adds the named extra inputs and the
// first input, and then removes the supply nodes and node 0. What remains is returned as one block
// named "cesta". A failed elaboration is passed on as the error.
std::expected<std::vector<BlockDesc>, std::string> build_path_block(const Circuit& circuit, const ModelParams& params) {
    auto elab = elaborate(circuit, params, true);
    if (!elab) return std::unexpected(elab.error());
    // Sized node_count + 1 so that every node index from 0 to node_count has a slot.
    std::vector<std::uint8_t> used(circuit.node_count + 1, 0);
    for (const Element& e : elab->elements) mark_element(e, used);
    for (const CapacitorEntry& c : elab->capacitors) {
        if (c.a >= used.size() || c.b >= used.size()) std::abort();
        used[c.a] = used[c.b] = 1;
    }
    const auto mark_name = [&](std::string_view name) {
        if (const auto it = circuit.nodes.find(std::string(name)); it != circuit.nodes.end()) used[it->second] = 1;
    };
    // Names missing from the circuit are skipped. The second input is not marked here.
    for (const std::string& net : params.extra_inputs) mark_name(net);
    mark_name(params.input1_net);
    // Supply nodes are cleared after all the marking, so they are left out even when elements
    // connect to them.
    for (const auto& [net, volts] : params.supplies) {
        if (const auto it = circuit.nodes.find(net); it != circuit.nodes.end()) used[it->second] = 0;
    }
    used[0] = 0;
    BlockDesc block;
    block.name = "cesta";
    for (const auto& [name, node] : circuit.nodes) {
        // The size check skips any node index outside `used`.
        if (node < used.size() && used[node]) block.nets.push_back(name);
    }
    // Sorting makes the net order independent of how circuit.nodes is ordered.
    std::sort(block.nets.begin(), block.nets.end());
    return std::vector<BlockDesc>{std::move(block)};
}

}  // namespace solver::board
