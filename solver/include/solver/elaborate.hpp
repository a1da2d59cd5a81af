// Elaboration: a numbered circuit and its parameter record become element lists.
//
// 1. number the netlist (number_nodes);
// 2. elaborate(circuit, params, transient) walks the components in netlist
//    order and lets each recognised part class append its elements;
// 3. supplies, the two model inputs and the extra inputs follow.
// Element indices are the emission order; later stages refer to them.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "solver/circuit.hpp"
#include "solver/element.hpp"
#include "solver/model_params.hpp"

namespace solver {

// A linear capacitor that the time-stepping code turns into a companion model.
struct CapacitorEntry {
    Node a = 0, b = 0;
    double c = 0.0;  // [F]
};

struct Elaboration {
    std::vector<Element> elements;           // emission order
    std::vector<CapacitorEntry> capacitors;  // emission order; empty in the DC form
};

// transient = true: capacitors listed, inputs are plain resistors to ground.
// transient = false (DC operating point): capacitors open except
// `dc_shorted_caps` (1000 S), inputs are Norton sources of their DC levels.
// On error only the Slovak message of the first failure is returned.
std::expected<Elaboration, std::string> elaborate(const Circuit& circuit, const ModelParams& params, bool transient);

using PinRemap = std::vector<std::pair<std::string, std::string>>;

// Node of a component pin: the first pin_remap pair with the pin key decides,
// else the netlist's connection; absent when unconnected or not a node.
std::optional<Node> pin_node(const Circuit& circuit, const PinRemap& pin_remap, std::string_view ref,
                             std::string_view pin);

// Node "{ref}{suffix}", or "{ref}: chýba vnútorný uzol".
std::expected<Node, std::string> inner_node(const Circuit& circuit, std::string_view ref, std::string_view suffix);

// A voltage source of `volts` behind `ohms` on net `net`, as R then Isrc; nothing when the net is not a node.
void add_norton_source(const Circuit& circuit, std::string_view net, double volts, double ohms,
                       std::vector<Element>& elements);

// An inductor of `henries` between a and b: a gyrator onto the capacitor of the
// inner node xl (1 mF per henry, transient form only); henries ≤ 0 give a
// 1 mΩ short with xl tied to ground by 1 Ω.
void add_gyrator_inductor(std::vector<Element>& elements, std::vector<CapacitorEntry>& capacitors, bool transient,
                          Node a, Node b, Node xl, double henries);

}  // namespace solver
