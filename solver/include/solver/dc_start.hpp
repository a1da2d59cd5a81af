// The DC operating point of a circuit and the start state of a time-domain simulation.
//
// dc_operating_point: plain Newton first, then source stepping (all sources scaled from
// 10 % up to full strength, following the solution). dc_start_transient: the transient
// elaboration of a board variant with its DC point found along the op-amp gain ladder.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "solver/circuit.hpp"
#include "solver/elaborate.hpp"
#include "solver/element.hpp"
#include "solver/mna/mna_system.hpp"
#include "solver/model_params.hpp"

namespace solver {

struct TransientStart {
    std::vector<Element> elements;            // transient elaboration at full op-amp gain
    std::vector<CapacitorEntry> capacitors;   // its capacitors, in order
    std::vector<double> x;                    // DC point: x[k − 1] is node k
    std::vector<double> cap_currents;         // one per capacitor, all 0.0 at the start
    std::reference_wrapper<const Circuit> circuit;  // must outlive the record
    Node input1_node = 0;
    Node input2_node = 0;
    double dt = 0.0;                          // the caller's time step, stored unchanged
};

// The DC system of an element list: capacitors open, no reduced stamp, bypass and law switches off.
MnaSystem dc_system(std::vector<Element> elements, std::uint64_t node_count);

// Solves sys at DC from `start` (zeros when absent). Errors: the singular-matrix text of the
// Newton solve, or "source stepping zlyhal pri λ={}". The solution is always finite.
std::expected<std::vector<double>, std::string> dc_operating_point(const MnaSystem& sys,
                                                                  std::optional<std::span<const double>> start);

// Errors: the elaboration's text, "DC štart transientu nekonvergoval", "model: vstup 1", "model: vstup 2".
std::expected<TransientStart, std::string> dc_start_transient(const Circuit& circuit, const ModelParams& params,
                                                              double dt);

// The board's descriptor set of a circuit variant: 0 input stage, 1 equalizer network, else output stage.
std::span<const BlockDesc> block_descriptors(std::uint8_t variant);

}  // namespace solver
