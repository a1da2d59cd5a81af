// The elaboration walk: components in netlist order, then supplies and inputs.
#include "solver/elaborate.hpp"

#include <string_view>
#include <unordered_set>

#include "solver/elab_context.hpp"
#include "solver/fnv.hpp"
#include "solver/part_recipes.hpp"
#include "solver/part_table.hpp"
#include "solver/sections.hpp"

namespace solver {
namespace {

// Every component that some op-amp module's section absorbs, for a lookup per component (the
// sections' own lists, scanned per component, cost the cube of the board when many modules
// share a net). The views point into `sections`.
std::unordered_set<std::string_view> section_members(const std::vector<Section>& sections) {
    // The string views point into `sections`. In `elaborate`, `sections` is declared first, so it
    // outlives this set.
    std::unordered_set<std::string_view> members;
    for (const Section& section : sections) {
        for (const std::string& member : section.members) members.insert(member);
    }
    return members;
}

// An unknown net yields nullopt rather than an error, so callers can skip it silently.
std::optional<Node> node_of_net(const Circuit& circuit, const std::string& net) {
    const auto it = circuit.nodes.find(net);
    if (it == circuit.nodes.end()) return std::nullopt;
    return it->second;
}

// Supplies, the two model inputs and the extra inputs, after every component.
void add_sources(const Circuit& circuit, const ModelParams& params, bool transient, std::vector<Element>& elements) {
    // Each supply becomes a Norton source behind 0.1 Ω. For example, 20 V gives a conductance of
    // 10 S and a current of 200.
    if (params.supplies_on) {
        for (const auto& [net, volts] : params.supplies) add_norton_source(circuit, net, volts, 0.1, elements);
    }
    // In transient form each input is only a resistor to ground. In DC form it is a Norton source
    // at its set voltage.
    if (transient) {
        for (const std::string* net : {&params.input1_net, &params.input2_net}) {
            if (const auto node = node_of_net(circuit, *net)) elements.push_back(R{*node, 0, 1.0 / params.input_resistance});
        }
    } else {
        add_norton_source(circuit, params.input1_net, params.input1_volts, params.input_resistance, elements);
        add_norton_source(circuit, params.input2_net, params.input2_volts, params.input_resistance, elements);
    }
    // Resistance is matched by index and defaults to 100 Ω when the resistance list is shorter. In
    // DC form the source carries 0 V.
    for (std::size_t i = 0; i < params.extra_inputs.size(); ++i) {
        const std::string& net = params.extra_inputs[i];
        const double ohms = i < params.extra_input_resistances.size() ? params.extra_input_resistances[i] : 100.0;
        if (transient) {
            if (const auto node = node_of_net(circuit, net)) elements.push_back(R{*node, 0, 1.0 / ohms});
        } else {
            add_norton_source(circuit, net, 0.0, ohms, elements);
        }
    }
}

}  // namespace

// The remap list is scanned first and its first matching key wins. A remapped key whose net has no
// node returns nullopt without falling back to the netlist.
std::optional<Node> pin_node(const Circuit& circuit, const PinRemap& pin_remap, std::string_view ref,
                             std::string_view pin) {
    const std::string key = pin_key(ref, pin);
    for (const auto& [remapped_key, net] : pin_remap) {
        if (remapped_key == key) return node_of_net(circuit, net);
    }
    const auto it = circuit.netlist.pin_to_net.find(key);
    if (it == circuit.netlist.pin_to_net.end()) return std::nullopt;
    return node_of_net(circuit, it->second);
}

// Joins ref and suffix, so "L1" and "_xl" give "L1_xl", one of the names `number_nodes` creates.
std::expected<Node, std::string> inner_node(const Circuit& circuit, std::string_view ref, std::string_view suffix) {
    std::string name(ref);
    name.append(suffix);
    if (const auto node = node_of_net(circuit, name)) return *node;
    std::string message(ref);
    message += ": chýba vnútorný uzol";
    return std::unexpected(std::move(message));
}

// `R` holds a conductance, so it gets 1/ohms. The current is volts/ohms. A net with no node adds
// nothing.
void add_norton_source(const Circuit& circuit, std::string_view net, double volts, double ohms,
                       std::vector<Element>& elements) {
    const auto node = node_of_net(circuit, std::string(net));
    if (!node) return;
    elements.push_back(R{*node, 0, 1.0 / ohms});
    elements.push_back(Isrc{*node, 0, volts / ohms});
}

// For positive henries, a gyrator with g 0.001 links a–b to `xl`. In transient form `xl` gets a
// capacitor of henries·1e-6, so 10 mH gives 1e-8 F.
void add_gyrator_inductor(std::vector<Element>& elements, std::vector<CapacitorEntry>& capacitors, bool transient,
                          Node a, Node b, Node xl, double henries) {
    if (henries > 0.0) {
        elements.push_back(Gyr{a, b, xl, 0, 0.001});
        if (transient) capacitors.push_back(CapacitorEntry{xl, 0, henries * 0.001 * 0.001});
    } else {
        // A conductance of 1000 S, i.e. 1 mΩ, between a and b.
        elements.push_back(R{a, b, 1000.0});  // 1 mΩ short
        elements.push_back(R{xl, 0, 1.0});    // the otherwise floating inner node
    }
}

// Pairs, sections and context are computed once and shared by every recipe. Components run in
// netlist order, the first recipe error stops the walk, and sources are added last.
std::expected<Elaboration, std::string> elaborate(const Circuit& circuit, const ModelParams& params, bool transient) {
    Elaboration out;
    const std::vector<CompensationPair> pairs = pair_compensation_caps(circuit);
    const std::vector<Section> sections = collect_sections(circuit);
    const ElabContext context = make_elab_context(params);
    const RecipeInput in{circuit, params, context, sections, pairs, transient};
    const std::unordered_set<std::string_view> absorbed = section_members(sections);

    for (const NetlistComponent& comp : circuit.netlist.components) {
        if (recipe::listed(params.excluded_components, comp.ref)) continue;
        if (absorbed.contains(comp.ref)) continue;
        // Components with an empty part are skipped before hashing.
        if (comp.part.empty()) continue;
        const auto part = find_part(fnv1a64(comp.part));
        if (!part) continue;  // unknown parts add nothing
        if (auto done = run_recipe(in, *part, comp, out); !done) return std::unexpected(std::move(done.error()));
    }
    add_sources(circuit, params, transient, out.elements);
    return out;
}

}  // namespace solver
