// Node roles of the element kinds, the nonlinear-element scan and the two-stage op-amp's region code.
#include "solver/rt_blocks/element_roles.hpp"

#include <cmath>

namespace solver {

namespace {

NodeList list_of(std::initializer_list<Node> nodes) noexcept {
    NodeList out;
    for (Node node : nodes) out.nodes[out.count++] = node;
    return out;
}

}  // namespace

NodeList driven_nodes(const Element& element) noexcept {
    return std::visit(
        [](const auto& e) -> NodeList {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Bjt>) return list_of({e.c, e.b, e.e});
            else if constexpr (std::is_same_v<T, Pmos> || std::is_same_v<T, Njfet>) return list_of({e.d, e.s});
            else if constexpr (std::is_same_v<T, Diode> || std::is_same_v<T, DiodeRs>) return list_of({e.a, e.k});
            else if constexpr (std::is_same_v<T, OpAmp>) return list_of({e.o});
            else if constexpr (std::is_same_v<T, OpAmp2>) return list_of({e.x, e.o});
            else if constexpr (std::is_same_v<T, Gyr>) return list_of({e.a, e.b, e.c, e.d});
            else return list_of({e.a, e.b});
        },
        element);
}

NodeList terminal_nodes(const Element& element) noexcept {
    return std::visit(
        [](const auto& e) -> NodeList {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Bjt>) return list_of({e.c, e.b, e.e});
            else if constexpr (std::is_same_v<T, Pmos> || std::is_same_v<T, Njfet>) return list_of({e.d, e.g, e.s});
            else if constexpr (std::is_same_v<T, Diode> || std::is_same_v<T, DiodeRs>) return list_of({e.a, e.k});
            else if constexpr (std::is_same_v<T, OpAmp>) return list_of({e.p, e.m, e.o});
            else if constexpr (std::is_same_v<T, OpAmp2>) return list_of({e.p, e.m, e.x, e.o});
            else if constexpr (std::is_same_v<T, Gyr>) return list_of({e.a, e.b, e.c, e.d});
            else return list_of({e.a, e.b});
        },
        element);
}

std::vector<std::uint64_t> nonlinear_elements(std::span<const Element> elements) {
    std::vector<std::uint64_t> out;
    nonlinear_elements(elements, out);
    return out;
}

void nonlinear_elements(std::span<const Element> elements, std::vector<std::uint64_t>& out) {
    out.clear();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        switch (kind_of(elements[i])) {
            case ElementKind::Diode:
            case ElementKind::Bjt:
            case ElementKind::Pmos:
            case ElementKind::DiodeRs:
            case ElementKind::Njfet:
            case ElementKind::OpAmp:
            case ElementKind::OpAmp2:
            case ElementKind::NlCap: out.push_back(i); break;
            default: break;
        }
    }
}

std::pair<bool, std::int8_t> opamp2_region(const Element& element, std::span<const double> x) noexcept {
    const auto* op = std::get_if<OpAmp2>(&element);
    if (op == nullptr) return {false, 0};
    return {true, opamp2_region_code(*op, x)};
}

namespace {

// Bounds that recognise an op-amp whose current limit and swing are lifted: it is linear.
constexpr double kLinearOpampIlim = 1.0;
constexpr double kLinearOpampVmax = 100000.0;

bool frozen_bjt(const Bjt& bjt) {
    return bjt.lin && std::isfinite(bjt.lin->first) && std::isfinite(bjt.lin->second);
}

}  // namespace

// Elements whose law is linear in the node voltages (comparisons with NaN fail).
bool is_linear(const Element& element) {
    switch (kind_of(element)) {
        case ElementKind::R:
        case ElementKind::Isrc:
        case ElementKind::Noise:
        case ElementKind::Noise1f:
        case ElementKind::Gyr: return true;
        case ElementKind::Bjt: return frozen_bjt(std::get<Bjt>(element));
        case ElementKind::OpAmp2: {
            const auto& op = std::get<OpAmp2>(element);
            return op.ilim >= kLinearOpampIlim && op.vmax >= kLinearOpampVmax && op.kdb == 0.0;
        }
        default: return false;
    }
}

// Elements the fast path (list-form LU with a factor cache keyed by op-amp regions) can handle.
bool is_fast_eligible(const Element& element) {
    // Op-amps of any strength may take the fast path (the cache is keyed by their regions);
    // only the crossover dead band keeps them out.
    if (kind_of(element) == ElementKind::OpAmp2) return std::get<OpAmp2>(element).kdb == 0.0;
    return is_linear(element);
}

}  // namespace solver
