// Building the whole-circuit engine and setting its system up for a parameter record.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "solver/dc_start.hpp"
#include "solver/elaborate.hpp"
#include "solver/mna/fixed_lu.hpp"
#include "solver/rt/rt_model.hpp"

namespace solver {
namespace {

// Calls f on every node field of an element: three for the transistors and the single-stage
// op-amp, four for the two-stage op-amp and the gyrator, two for every other kind.
template <class F>
void for_each_node(Element& element, F&& f) {
    std::visit(
        [&](auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Bjt>) {
                f(e.c), f(e.b), f(e.e);
            } else if constexpr (std::is_same_v<T, Pmos> || std::is_same_v<T, Njfet>) {
                f(e.d), f(e.g), f(e.s);
            } else if constexpr (std::is_same_v<T, OpAmp>) {
                f(e.p), f(e.m), f(e.o);
            } else if constexpr (std::is_same_v<T, OpAmp2>) {
                f(e.p), f(e.m), f(e.x), f(e.o);
            } else if constexpr (std::is_same_v<T, Gyr>) {
                f(e.a), f(e.b), f(e.c), f(e.d);
            } else if constexpr (std::is_same_v<T, Diode> || std::is_same_v<T, DiodeRs>) {
                f(e.a), f(e.k);
            } else {
                f(e.a), f(e.b);
            }
        },
        element);
}

// Node 0 is ground and reads 0 V; other nodes are 1-based positions in x.
double at(const std::vector<double>& x, Node v) { return v == 0 ? 0.0 : x[v - 1]; }

}  // namespace

// Starts from a transient DC solution over all nodes, then lets from_dc renumber the system down
// to the nodes in use.
std::expected<RtModel, std::string> RtModel::build(const Circuit& circuit, const ModelParams& params, double dt,
                                                   double theta) {
    auto start = dc_start_transient(circuit, params, dt);
    if (!start) return std::unexpected(std::move(start.error()));
    std::vector<double> v = std::move(start->x);

    RtModel m;
    // Ground is not a variable, so there are node_count - 1 unknowns.
    const std::uint64_t n = circuit.node_count - 1;
    m.sys.n = n;
    m.ws = NewtonWorkspace(static_cast<std::size_t>(n));
    m.aux_resistance = params.extra_input_resistances;
    m.input_resistance = params.input_resistance;
    m.x = v;
    m.x_prev = v;
    m.x_start = v;
    m.x_dc = std::move(v);
    m.node_map.resize(static_cast<std::size_t>(circuit.node_count));
    // Identity map: node k is variable k, which lets from_dc carry the DC state over node by node.
    for (std::size_t k = 0; k < m.node_map.size(); ++k) m.node_map[k] = static_cast<std::int64_t>(k);
    m.node_names = circuit.nodes;
    m.dt = dt;
    m.theta = theta;

    if (auto r = from_dc(m, circuit, params); !r) return std::unexpected(std::move(r.error()));
    // After from_dc, its carried state becomes the reset point and also the previous-step and
    // start copies.
    m.x_dc = m.x;
    m.x_prev = m.x;
    m.x_start = m.x;
    return m;
}

// Sets up the system for params: marks the nodes in use, numbers them compactly, carries the state
// over, adds capacitor companions and input sources, and keeps the LU plan when nothing structural
// changed.
std::expected<void, std::string> RtModel::from_dc(RtModel& m, const Circuit& circuit, const ModelParams& params) {
    auto elab = elaborate(circuit, params, true);
    if (!elab) return std::unexpected(std::move(elab.error()));
    std::vector<Element> elements = std::move(elab->elements);

    const auto in1 = circuit.nodes.find(params.input1_net);
    if (in1 == circuit.nodes.end()) return std::unexpected(std::string("model: vstup 1"));
    const auto in2 = circuit.nodes.find(params.input2_net);
    if (in2 == circuit.nodes.end()) return std::unexpected(std::string("model: vstup 2"));

    const auto count = static_cast<std::size_t>(circuit.node_count);
    std::vector<bool> used(count, false);
    // Ground is always marked, so it gets number 0 below.
    used[0] = true;
    for (Element& e : elements) for_each_node(e, [&](Node& node) { used[node] = true; });
    for (const CapacitorEntry& cap : elab->capacitors) used[cap.a] = used[cap.b] = true;
    // Input nodes are marked even when no element touches them, so their sources always have a
    // variable.
    used[in1->second] = used[in2->second] = true;

    m.aux_resistance = params.extra_input_resistances;
    m.input_resistance = params.input_resistance;
    std::vector<Node> aux_nodes;
    aux_nodes.reserve(params.extra_inputs.size());
    for (const std::string& net : params.extra_inputs) {
        const auto it = circuit.nodes.find(net);
        if (it == circuit.nodes.end()) return std::unexpected(std::string("model: aux"));
        used[it->second] = true;
        aux_nodes.push_back(it->second);
    }

    // Used nodes are numbered in order from 0, and unused ones stay -1. Example: used nodes {0, 1,
    // 3} out of four give {0, 1, -1, 2} and n_new = 2.
    std::vector<std::int64_t> numbering(count, -1);
    std::int64_t next = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (used[k]) numbering[k] = next++;
    }
    const auto n_new = static_cast<std::uint64_t>(next - 1);
    const auto var = [&](Node node) { return static_cast<Node>(numbering[node]); };

    // The state carried over node by node from the old numbering; so is the operating point that a
    // reset returns to (a node new to the system takes its carried state there).
    std::vector<double> x_new(static_cast<std::size_t>(n_new), 0.0);
    std::vector<double> dc_new(static_cast<std::size_t>(n_new), 0.0);
    for (std::size_t k = 1; k < count; ++k) {
        // Skips ground (0) and dropped nodes (-1).
        if (numbering[k] <= 0) continue;
        const auto to = static_cast<std::size_t>(numbering[k] - 1);
        // The node's variable in the previous numbering, or -1 if it had none or lay beyond the
        // old map.
        const std::int64_t old = k < m.node_map.size() ? m.node_map[k] : -1;
        if (old > 0 && static_cast<std::size_t>(old) <= m.x.size()) {
            x_new[to] = m.x[static_cast<std::size_t>(old - 1)];
        }
        dc_new[to] = old > 0 && static_cast<std::size_t>(old) <= m.x_dc.size() ? m.x_dc[static_cast<std::size_t>(old - 1)]
                                                                               : x_new[to];
    }

    // Elements are renumbered only after every used node has been marked under the old numbers.
    for (Element& e : elements) for_each_node(e, [&](Node& node) { node = var(node); });

    std::vector<RtCompanion> comps;
    comps.reserve(elab->capacitors.size());
    elements.reserve(elements.size() + 2 * elab->capacitors.size() + 2 + aux_nodes.size());
    for (const CapacitorEntry& cap : elab->capacitors) {
        const Node a = var(cap.a), b = var(cap.b);
        // Each capacitor becomes a conductance g = C/(θ·dt) with a parallel current source that
        // starts at g times the carried voltage. Example: C = 1e-6, θ = 1 and dt = 1e-5 give g =
        // 0.1. The companion records the source's element index.
        const double g = cap.c / (m.theta * m.dt);
        const double i0 = g * (at(x_new, a) - at(x_new, b));
        elements.emplace_back(R{a, b, g});
        elements.emplace_back(Isrc{a, b, i0});
        comps.push_back(RtCompanion{elements.size() - 1, a, b, g, i0});
    }
    // The input sources inject between the node and ground, starting at zero current.
    elements.emplace_back(Isrc{var(in1->second), 0, 0.0});
    const std::size_t src1 = elements.size() - 1;
    elements.emplace_back(Isrc{var(in2->second), 0, 0.0});
    const std::size_t src2 = elements.size() - 1;
    std::vector<std::size_t> aux;
    aux.reserve(aux_nodes.size());
    for (const Node node : aux_nodes) {
        elements.emplace_back(Isrc{var(node), 0, 0.0});
        aux.push_back(elements.size() - 1);
    }

    // With the same size, element count, companion count and numbering and an existing plan, only
    // the elements, companions and source indices are replaced. History currents and x carry over,
    // and the LU plan and workspace are kept.
    if (n_new == m.sys.n && elements.size() == m.sys.elements.size() && m.ws.plan &&
        comps.size() == m.companions.size() && numbering == m.node_map) {
        for (std::size_t i = 0; i < comps.size(); ++i) comps[i].i_hist = m.companions[i].i_hist;
        m.sys.elements = std::move(elements);
        m.companions = std::move(comps);
        m.input1_source = src1;
        m.input2_source = src2;
        m.aux_sources = std::move(aux);
        return {};
    }

    // Otherwise the whole system is rebuilt for the new numbering, with its optional settings
    // reset.
    m.sys.elements = std::move(elements);
    m.sys.n = n_new;
    m.sys.reduced.reset();
    m.sys.set_bypass_tolerance(0.0);
    m.sys.fast = m.sys.pmos_symmetric = m.sys.njfet_gate_drain = false;
    m.companions = std::move(comps);
    m.saved_currents.assign(m.companions.size(), 0.0);
    m.input1_source = src1;
    m.input2_source = src2;
    m.aux_sources = std::move(aux);
    m.node_map = std::move(numbering);
    m.x = std::move(x_new);
    m.x_prev = m.x;
    m.x_start = m.x;
    m.x_dc = std::move(dc_new);
    // A positive tolerance survives the workspace rebuild; otherwise 1e-5 is used.
    const double tol = m.ws.tol > 0.0 ? m.ws.tol : 1e-5;
    m.ws = NewtonWorkspace(static_cast<std::size_t>(n_new));
    m.ws.tol = tol;
    m.ws.use_limiting = true;

    const auto nn = static_cast<std::size_t>(n_new);
    std::vector<double> jm(nn * nn, 0.0), f(nn, 0.0);
    // The LU plan is created from the Jacobian evaluated at the carried state. If it is singular,
    // the error returns with the fields above already replaced.
    eval_mna(m.sys, m.x, no_history, 1.0, jm, f);
    auto plan = FixedLu::create(jm, nn);
    if (!plan) return std::unexpected(std::string("FixedLu: singulárny Jacobián"));
    m.ws.set_list_lu(std::move(*plan), jm);
    // The history exists from the first step on; sizing it here keeps stepping allocation-free.
    update_limit_history(m.sys, m.x, m.ws.limit_hist);
    return {};
}

}  // namespace solver
