// The parameter record of one board variant, read by elaboration and the engines.
//
// Field names follow the solver's own vocabulary. The board builder's names
// for the same fields: dc_shorted = dc_shorted_caps, left_out =
// excluded_components, pin_overrides = pin_remap, terminations = extra_inputs,
// termination_ohms = extra_input_resistances, ideal_opamps = unlimited_opamps,
// spread_exclusions = spread_excluded, flicker = flicker_noise, pots =
// pot_positions, switches = switch_states, resistances = value_overrides,
// capacitances = capacitance_overrides, inductances = inductance_overrides,
// input1_dc/input2_dc = input1_volts/input2_volts, jfet_* = jfet_a_*,
// jfet2_* = jfet_b_*, jfet_n = jfet_a_ns, opamp_vdb = crossover_width,
// opamp_kdb = crossover_depth, tolerances = tolerance_table, opamp_rail =
// rail_voltage, input_ohms = input_resistance, opamp2_model =
// two_stage_opamps, prune_dangling = simplify_blocks, merge_diodes =
// merge_series_diodes, and reduce_blocks = sw_topology: one switch, set by
// this board, that turns on the blocks' topology check and fast path.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace solver {

// One row of a tolerance table: relative deviations of one component.
struct ToleranceRow {
    std::string_view name;
    double lower = 0.0;
    double upper = 0.0;
};

struct ModelParams {
    std::vector<std::string> dc_shorted_caps;                  // 1000 S in the DC form
    std::string input1_net;                                    // engine input 0
    std::string input2_net;                                    // engine input 1
    std::vector<std::pair<std::string, double>> supplies;      // (net, volts), Norton behind 0.1 Ω
    std::vector<std::string> excluded_components;              // left out entirely
    std::vector<std::pair<std::string, std::string>> pin_remap;  // ("ref.pin", net)
    std::vector<std::string> extra_inputs;                     // engine inputs 2, 3, …
    std::vector<double> extra_input_resistances;               // [Ω], 100 Ω where shorter
    std::vector<std::string> unlimited_opamps;                 // limit 1000 A, swing 1e6 V
    std::vector<std::string> followers;                        // transistors frozen at a linearisation point
    std::vector<std::string> spread_excluded;                  // spread factor always 1.0
    std::vector<std::pair<std::string, double>> flicker_noise;  // (reference, amp2)
    std::unordered_map<std::string, double> pot_positions;     // wiper in [0, 1], 0.5 when missing
    std::unordered_map<std::string, bool> switch_states;       // off when missing
    std::unordered_map<std::string, double> value_overrides;   // [Ω]
    std::unordered_map<std::string, double> capacitance_overrides;  // [F], transient form
    std::unordered_map<std::string, double> inductance_overrides;   // [H]
    double input1_volts = 0.0;
    double input2_volts = 0.0;
    double opamp_gain = 45000.0;
    double jfet_a_beta = 0.001;
    double jfet_a_vp = -2.5;
    double jfet_a_lambda = 0.02;
    double jfet_b_beta = 6.125e-4;
    double jfet_b_vp = 0.11;
    double jfet_b_lambda = 0.01;
    double jfet_a_ns = 1.5;                // in thermal voltages of 0.025852 V
    double opamp_gbw = 2.5e6;              // [Hz]
    double opamp_slew = 1.6e7;             // [V/s]
    double opamp_offset = 0.005;           // [V]
    double crossover_width = 0.005;        // [V], at least 1e-4 when used
    double crossover_depth = 0.5;          // clamped to [0, 0.95] when used
    double diode_is_spread = 0.0;
    double diode_rs = 20.0;                // [Ω]
    std::optional<std::span<const ToleranceRow>> tolerance_table;  // borrowed; absent = the board's default table
    std::uint64_t seed = 1;
    double rail_voltage = 12.0;            // [V]
    double input_resistance = 100.0;       // [Ω]
    bool supplies_on = true;
    bool two_stage_opamps = false;
    bool spread_on = false;
    bool simplify_blocks = false;
    bool merge_series_diodes = false;
    bool sw_topology = false;
    bool noise_on = false;

    // The record with the defaults of every board: default names from the board data.
    static ModelParams defaults();

    // Deep copy; the tolerance table stays borrowed.
    ModelParams clone() const { return *this; }

    // Tolerance factor of a component's nominal value: 1.0 with the spread off,
    // for excluded names and names without a row; otherwise drawn from the
    // seed and the name, uniform over [1 + lower, 1 + upper).
    double spread_factor(std::string_view name) const;
};

// One resistor a block adds: from net `name` to net `target` (empty = ground).
struct BlockLoad {
    std::string_view name;
    double value = 0.0;  // [Ω]
    std::string_view target;
};

// One block of a board variant; descriptor i describes block i of the engine.
struct BlockDesc {
    std::optional<double> theta;          // integration weight; absent = the engine's
    std::string_view name;
    std::vector<std::string_view> nets;   // local node order 1, 2, …
    std::vector<BlockLoad> loads;
    bool slow = false;                    // solved every decim-th step
};

}  // namespace solver
