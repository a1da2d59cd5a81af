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
#include <unordered_map>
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

    // Voltage of the named node at the present point; 0.0 for ground and unknown names.
    double node_voltage(std::string_view name) const;

    // One backward-Euler step of length h with the inputs driven by a and b (volts behind 100 Ω);
    // a step that does not converge is split in halves, at most six levels deep.
    // Error: "transient krok nekonverguje: {}" with the solver's text.
    std::expected<void, std::string> step(double a, double b, double h, unsigned depth = 0);
    std::expected<void, std::string> step_input(double u) { return step(u, 0.0, dt, 0); }
    std::expected<void, std::string> step_balanced(double u) { return step(0.5 * u, -0.5 * u, dt, 0); }
};

// One trapezoidal step from the start state with input u, reported on standard output; on failure
// the six largest residuals at the start point follow. The record is not changed.
void debug_step(const TransientStart& start, double u);

// The DC system of an element list: capacitors open, no reduced stamp, bypass and law switches off.
MnaSystem dc_system(std::vector<Element> elements, std::uint64_t node_count);

// Solves sys at DC from `start` (zeros when absent). Errors: the singular-matrix text of the
// Newton solve, or "source stepping zlyhal pri λ={}". The solution is always finite.
std::expected<std::vector<double>, std::string> dc_operating_point(const MnaSystem& sys,
                                                                  std::optional<std::span<const double>> start);

// Errors: the elaboration's text, "DC štart transientu nekonvergoval", "model: vstup 1", "model: vstup 2".
std::expected<TransientStart, std::string> dc_start_transient(const Circuit& circuit, const ModelParams& params,
                                                              double dt);

// Node voltages by net name (names of node 0 read 0.0) together with the solution vector.
struct OperatingPoint {
    std::unordered_map<std::string, double> voltages;
    std::vector<double> x;
};

// The DC-form elaboration of a circuit as a DC system; the elaboration's error text passed on.
std::expected<MnaSystem, std::string> build_dc_system(const Circuit& circuit, const ModelParams& params);

// build_dc_system then dc_operating_point, with the answer by node name.
std::expected<OperatingPoint, std::string> operating_point_by_name(const Circuit& circuit, const ModelParams& params,
                                                                   std::optional<std::span<const double>> start);

// operating_point_by_name along the op-amp gain ladder; a failing rung keeps the previous solution and
// leaves "gain {}: {}" as the error when no rung succeeds.
std::expected<OperatingPoint, std::string> operating_point_ladder(const Circuit& circuit, const ModelParams& params,
                                                                  std::optional<std::span<const double>> start);

// The board's descriptor set of a circuit variant: 0 input stage, 1 equalizer network, else output stage.
std::span<const BlockDesc> block_descriptors(std::uint8_t variant);

}  // namespace solver
