// Passive networks owned by op-amps: module sections and compensation capacitors.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "solver/circuit.hpp"

namespace solver {

// One op-amp module with the resistor and capacitors it models itself.
struct Section {
    std::string owner;                 // the module's reference
    std::vector<std::string> members;  // absorbed components, netlist order
    double c = 0.0;                    // [F] the capacitance that sets the module's speed
    std::string c_ref;                 // the capacitor whose value gave `c` (for messages)
};

// An externally compensated op-amp and its compensation capacitor.
struct CompensationPair {
    std::string opamp;
    std::string cap;
    double c = 0.0;  // [F]
};

// Sections of every op-amp module, netlist order; a module whose network pin 12
// carries no capacitor with a readable value gets none.
std::vector<Section> collect_sections(const Circuit& circuit);

// Every capacitor of part "C" wired between pins 1 and 8 of an externally
// compensated op-amp, in either orientation, with a readable value.
std::vector<CompensationPair> pair_compensation_caps(const Circuit& circuit);

// Net of the component's pin in the netlist (pin_remap is not consulted).
std::optional<std::string> pin_net(const Circuit& circuit, const NetlistComponent& component, std::string_view pin);

// The map's value for the net of `pin_key`; absent when either lookup misses.
std::optional<double> resolve_named_value(const Circuit& circuit, const std::unordered_map<std::string, double>& values,
                                          std::string pin_key);

}  // namespace solver
