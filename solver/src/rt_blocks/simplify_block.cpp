// Removal of network parts that cannot influence a block's solved values, and block renumbering.
#include <cmath>

#include "solver/rt_blocks/element_roles.hpp"
#include "solver/rt_blocks/partition.hpp"

namespace solver {
namespace {

// Limits the alias walk below. An owned node still on a removed node after 64 steps is dropped.
constexpr int kAliasSteps = 64;

bool touches(const Element& element, Node node) {
    const NodeList terminals = terminal_nodes(element);
    for (Node t : terminals.view()) {
        if (t == node) return true;
    }
    return false;
}

// Counts terminal incidences per node, ground included at index 0. Both ends of each capacitor
// count, and an element listing a node twice adds 2.
std::vector<std::uint64_t> degrees(const std::vector<Element>& elements,
                                   const std::vector<CapacitorEntry>& capacitors, std::uint64_t n) {
    std::vector<std::uint64_t> degree(n + 1, 0);
    for (const auto& element : elements) {
        const NodeList terminals = terminal_nodes(element);
        for (Node t : terminals.view()) ++degree[t];
    }
    for (const auto& cap : capacitors) {
        ++degree[cap.a];
        ++degree[cap.b];
    }
    return degree;
}

// One dangling pass; true when something was removed.
bool remove_dangling(std::vector<Element>& elements, std::vector<CapacitorEntry>& capacitors,
                     const std::vector<std::uint64_t>& degree, const std::vector<bool>& pinned,
                     std::vector<bool>& removed, std::vector<Node>& alias) {
    bool changed = false;
    // Starts at 1 so ground is never removed. Port nodes are pinned. The degrees were taken before
    // the pass, so removals made earlier in the same pass are not seen.
    for (Node k = 1; k < degree.size(); ++k) {
        if (removed[k] || pinned[k] || degree[k] != 1) continue;
        std::size_t at = 0;
        while (at < elements.size() && !touches(elements[at], k)) ++at;
        if (at < elements.size()) {
            const auto* r = std::get_if<R>(&elements[at]);
            // A lone element that is not a resistor leaves the node in place and unmarked.
            if (r == nullptr) continue;
            // A resistor is the only thing at the node, so no current flows through it and the
            // node's voltage equals that of the other end. Owned entries for k follow this alias.
            alias[k] = r->a == k ? r->b : r->a;
            elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            // No element: a capacitor to a free node (or nothing left, after an earlier removal in this pass).
            for (std::size_t c = 0; c < capacitors.size(); ++c) {
                if (capacitors[c].a == k || capacitors[c].b == k) {
                    capacitors.erase(capacitors.begin() + static_cast<std::ptrdiff_t>(c));
                    break;
                }
            }
            // The node's voltage is not tied to the rest, so the alias is 0. Owned entries that
            // reach it are dropped at renumbering.
            alias[k] = 0;
        }
        removed[k] = true;
        changed = true;
    }
    return changed;
}

bool mergeable(const Diode& q, const Diode& y) {
    return !q.vz && !y.vz && q.is_ == y.is_;  // NaN never compares equal
}

// Merges the first pair of equal series diodes through a free node; true when one was merged.
bool merge_series_diode(std::vector<Element>& elements, const std::vector<std::uint64_t>& degree,
                        const std::vector<bool>& pinned, std::vector<bool>& removed, std::vector<Node>& alias) {
    // Merges at most one pair per call. The touching count is taken from the current elements, so
    // exactly two elements must meet at k.
    for (Node k = 1; k < degree.size(); ++k) {
        if (removed[k] || pinned[k] || degree[k] != 2) continue;
        std::vector<std::size_t> touching;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (touches(elements[i], k)) touching.push_back(i);
        }
        if (touching.size() != 2) continue;
        const auto* q = std::get_if<Diode>(&elements[touching[0]]);
        const auto* y = std::get_if<Diode>(&elements[touching[1]]);
        if (q == nullptr || y == nullptr || !mergeable(*q, *y)) continue;
        // The saturation current is shared and the emission coefficients add: two equal diodes in
        // series each take half the voltage at the same current. The terminals are set just below.
        Diode merged{0, 0, q->is_, q->n + y->n, std::nullopt};
        // Only anode-to-cathode chains merge. Two diodes that both meet k at their anodes, or both
        // at their cathodes, are left alone.
        if (q->k == k && y->a == k) {
            merged.a = q->a;
            merged.k = y->k;
        } else if (q->a == k && y->k == k) {
            merged.a = y->a;
            merged.k = q->k;
        } else {
            continue;
        }
        elements[touching[0]] = merged;
        // Indices in touching rise, so erasing the second leaves the first, which was just
        // overwritten, in place.
        elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(touching[1]));
        alias[k] = 0;
        removed[k] = true;
        return true;
    }
    return false;
}

}  // namespace

// Returns the number of surviving non-ground nodes. On return every list uses the dense numbering
// 1..survivors.
std::uint64_t simplify_block(std::vector<Element>& elements, std::vector<CapacitorEntry>& capacitors,
                             std::vector<PortSpec>& ports, std::vector<OwnedNode>& owned, std::uint64_t n,
                             bool merge) {
    std::vector<Node> alias(n + 1);
    for (Node k = 0; k <= n; ++k) alias[k] = k;
    std::vector<bool> removed(n + 1, false);
    std::vector<bool> pinned(n + 1, false);
    for (const auto& port : ports) pinned[port.node] = true;

    // Degrees are recomputed each round, so chains peel off one node per round. Example:
    // port–R–n2–R–n3. Round 1 removes n3 with alias n2, and round 2 removes n2 with alias port. A
    // merge forces another round even when nothing dangled.
    for (;;) {
        const auto degree = degrees(elements, capacitors, n);
        const bool changed = remove_dangling(elements, capacitors, degree, pinned, removed, alias);
        if (merge && merge_series_diode(elements, degree, pinned, removed, alias)) continue;
        if (!changed) break;
    }

    // Survivors keep their original order. Removed nodes and ground map to 0.
    std::vector<Node> renumbered(n + 1, 0);
    std::uint64_t survivors = 0;
    for (Node k = 1; k <= n; ++k) {
        if (!removed[k]) renumbered[k] = ++survivors;
    }
    const auto to_new = [&renumbered](Node node) { return renumbered[node]; };
    for (auto& element : elements) renumber_terminals(element, to_new);
    for (auto& cap : capacitors) {
        cap.a = renumbered[cap.a];
        cap.b = renumbered[cap.b];
    }
    for (auto& port : ports) port.node = renumbered[port.node];

    std::vector<OwnedNode> kept;
    for (const auto& entry : owned) {
        Node node = entry.local;
        // Follows aliases from a removed node until reaching ground or a surviving node.
        for (int step = 0; step < kAliasSteps && node != 0 && removed[node]; ++step) node = alias[node];
        if (node != 0 && !removed[node] && renumbered[node] != 0) kept.push_back({entry.global, renumbered[node]});
    }
    owned = std::move(kept);
    return survivors;
}

}  // namespace solver
