// The node roles of each element kind that the partition uses, and two small per-element tests.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "solver/element.hpp"

namespace solver {

// Up to four node numbers, in the element's field order.
struct NodeList {
    std::array<Node, 4> nodes{};
    std::size_t count = 0;

    std::span<const Node> view() const& noexcept { return {nodes.data(), count}; }
    // A view of a temporary list would dangle (for example as a range-for expression).
    std::span<const Node> view() const&& = delete;
};

// Nodes whose equations receive the element's currents.
NodeList driven_nodes(const Element& element) noexcept;
// Every node the element reads or drives (the fields that renumbering rewrites).
NodeList terminal_nodes(const Element& element) noexcept;
// Rewrites every terminal node field through `map` (node → new node).
template <typename Map>
void renumber_terminals(Element& element, Map&& map);

// Positions, in list order, of the Diode, Bjt, Pmos, DiodeRs, Njfet, OpAmp, OpAmp2 and NlCap elements.
std::vector<std::uint64_t> nonlinear_elements(std::span<const Element> elements);
// The same into `out` (cleared first; allocates only when `out` is too small).
void nonlinear_elements(std::span<const Element> elements, std::vector<std::uint64_t>& out);

// Elements whose law is linear in the node voltages: what an all-linear block may hold.
bool is_linear(const Element& element);

// Elements the fast path (list-form LU with a factor cache keyed by op-amp regions) can handle.
bool is_fast_eligible(const Element& element);

// (is an OpAmp2, region code): clamp zone (0, ±1, ±2) plus current-limit zone (0, ±5)
// at the local solution x (node 0 reads 0.0). The code is unspecified for other kinds.
std::pair<bool, std::int8_t> opamp2_region(const Element& element, std::span<const double> x) noexcept;

// The region code of one two-stage op-amp from its node voltages (voltage(node), node 0 included),
// inline for the per-sample callers that already hold the op-amp.
template <typename Voltage>
std::int8_t opamp2_region_code_with(const OpAmp2& op, Voltage&& voltage) noexcept {
    const double u = op.gm * ((voltage(op.p) - voltage(op.m)) + op.voff + op.xn);
    const int current_zone = op.ilim > std::abs(u) ? 0 : (u > 0.0 ? 5 : -5);
    const double vx = voltage(op.x);
    int clamp_zone = 0;
    if (!(op.vmax > std::abs(vx))) clamp_zone = std::abs(vx) <= 1.0 + op.vmax ? 1 : 2;
    if (vx < 0.0) clamp_zone = -clamp_zone;
    return static_cast<std::int8_t>(clamp_zone + current_zone);
}

// The same at the local solution x (node 0 reads 0.0).
inline std::int8_t opamp2_region_code(const OpAmp2& op, std::span<const double> x) noexcept {
    return opamp2_region_code_with(op, [x](Node node) { return node == 0 ? 0.0 : x[node - 1]; });
}

template <typename Map>
void renumber_terminals(Element& element, Map&& map) {
    std::visit(
        [&](auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Bjt>) {
                e.c = map(e.c); e.b = map(e.b); e.e = map(e.e);
            } else if constexpr (std::is_same_v<T, Pmos> || std::is_same_v<T, Njfet>) {
                e.d = map(e.d); e.g = map(e.g); e.s = map(e.s);
            } else if constexpr (std::is_same_v<T, Diode> || std::is_same_v<T, DiodeRs>) {
                e.a = map(e.a); e.k = map(e.k);
            } else if constexpr (std::is_same_v<T, OpAmp>) {
                e.p = map(e.p); e.m = map(e.m); e.o = map(e.o);
            } else if constexpr (std::is_same_v<T, OpAmp2>) {
                e.p = map(e.p); e.m = map(e.m); e.x = map(e.x); e.o = map(e.o);
            } else if constexpr (std::is_same_v<T, Gyr>) {
                e.a = map(e.a); e.b = map(e.b); e.c = map(e.c); e.d = map(e.d);
            } else {
                e.a = map(e.a); e.b = map(e.b);
            }
        },
        element);
}

}  // namespace solver
