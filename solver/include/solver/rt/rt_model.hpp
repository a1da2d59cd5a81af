// The whole-circuit real-time engine: one Newton system over every node in use, one pivot plan.
//
// Life cycle:
//   1. RtModel::build finds the DC operating point and sets the system up (from_dc).
//   2. step() once per sample: inputs as Norton sources behind the record's input resistance, predictor, then a ladder of
//      attempts (full step, full step with twice the iterations, two halves, four quarters, a
//      last full step with kLastResortFactor times the iterations); a sample on which all of
//      them fail is held and counted in `holds`.
//   3. from_dc() again applies new parameters; with the same topology the plan survives.
// Capacitors are companion pairs (conductance element, then current source element) in the
// element list itself, so the Newton evaluation needs no separate capacitor pass.
// Stepping allocates nothing once the model is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "solver/circuit.hpp"
#include "solver/mna/mna_system.hpp"
#include "solver/mna/newton_workspace.hpp"
#include "solver/model_params.hpp"

namespace solver {

// One capacitor as a conductance element (at `source` − 1) and a current source element.
struct RtCompanion {
    std::size_t source = 0;  // element index of the current source
    Node a = 0, b = 0;       // variable numbers of the terminals, 0 = ground
    double g = 0.0;          // full-step conductance C/(theta·dt)
    double i_hist = 0.0;     // history current, carried into a and out of b
};

// Worst disagreement between the analytic Jacobian and forward differences; all zero when none.
struct JacobianCheck {
    double worst = 0.0;
    std::size_t row = 0;     // 1-based
    std::size_t column = 0;  // 1-based
    double analytic = 0.0;
    double numeric = 0.0;
};

struct RtBenchmark {
    double eval_us = 0.0;   // per evaluation of Jacobian and residual
    double solve_us = 0.0;  // per planned factor-and-solve
    std::size_t variables = 0;
    std::size_t nonzeros = 0;
    std::size_t elements = 0;
};

struct RtModel {
    MnaSystem sys;
    NewtonWorkspace ws{0};
    std::vector<RtCompanion> companions;
    std::vector<double> saved_currents;   // companions' i_hist at the start of the step
    std::vector<std::size_t> aux_sources;  // element index per auxiliary input
    std::vector<double> aux_resistance;    // [Ω]; may be shorter than aux_sources (100 Ω then)
    double input_resistance = 100.0;       // [Ω] the record's input resistance behind both inputs
    std::vector<double> x;                 // x[k − 1] is variable k
    std::vector<double> x_prev;            // start of the previous step (predictor history)
    std::vector<double> x_start;           // start of the current step
    std::vector<double> x_dc;              // operating point that reset() returns to
    std::vector<std::int64_t> node_map;    // circuit node → variable (0 ground, −1 unused)
    std::unordered_map<std::string, Node> node_names;  // the circuit's name map
    std::size_t input1_source = 0;
    std::size_t input2_source = 0;
    double dt = 0.0;
    double theta = 0.5;
    std::uint64_t newton_limit = 20;
    static constexpr std::uint64_t kLastResortFactor = 8;  // iterations of the last attempt, × newton_limit
    double max_step = 30.0;
    std::uint64_t steps = 0;    // samples stepped
    std::uint64_t retries = 0;  // samples whose first full-step solve failed
    std::uint64_t holds = 0;    // samples on which every attempt failed (state held)
    double noise_level = 0.0;   // 0 = noise off
    std::uint64_t noise_state = 0x2545f4914f6cdd1dULL;
    double last_change = std::numeric_limits<double>::infinity();
    bool predict = true;

    // DC start along the op-amp gain ladder, then from_dc. Errors: the DC start's and the setup's texts.
    static std::expected<RtModel, std::string> build(const Circuit& circuit, const ModelParams& params, double dt,
                                                     double theta);
    static std::expected<RtModel, std::string> build_trapezoidal(const Circuit& circuit, const ModelParams& params,
                                                                 double dt) {
        return build(circuit, params, dt, 0.5);
    }
    // (Re)elaborates for new parameters, keeping the state (and the plan when the topology is
    // unchanged). Always pass the circuit the model was built from. Errors: the elaboration's
    // text, "model: vstup 1", "model: vstup 2", "model: aux", "FixedLu: singulárny Jacobián".
    static std::expected<void, std::string> from_dc(RtModel& model, const Circuit& circuit,
                                                    const ModelParams& params);

    // One sample with input voltages a, b and auxiliary input voltages (0 where missing).
    // False only when a variable changed by an infinite amount; use is_finite() for health.
    bool step(double a, double b, std::span<const double> extra);
    bool step_pair(double a, double b) { return step(a, b, {}); }
    bool step_differential(double v) { return step(0.5 * v, -0.5 * v, {}); }
    bool step_split(double v, double e) { return step(0.5 * v, -0.5 * v, std::span<const double>(&e, 1)); }

    // 0.0 for ground, an unused node and an unknown name.
    [[nodiscard]] double node_voltage(std::string_view name) const;
    [[nodiscard]] std::optional<Node> node_index(std::string_view name) const;
    [[nodiscard]] bool is_finite() const noexcept;
    void reset();
    // A name of the circuit node (the first met in the map), or "".
    [[nodiscard]] std::string node_name(Node node) const;
    // The name of the lowest circuit node numbered k, or "".
    [[nodiscard]] std::string variable_name(std::uint64_t k) const;
    // 1-based index and magnitude of the largest entry of the last Newton step; (0, 0.0) when none.
    [[nodiscard]] std::pair<std::size_t, double> largest_step() const;
    // Drops the plan: every Newton iteration then solves densely until from_dc plans again.
    void clear_plan() { ws.plan.reset(); }
    [[nodiscard]] JacobianCheck check_jacobian();
    // Only while a plan exists, unless iterations is 0.
    [[nodiscard]] RtBenchmark benchmark(std::uint64_t iterations);

    // Step operations.
    bool solve_substep(std::uint64_t n, std::uint64_t limit);
    void set_substeps(std::uint64_t n);
    void accept_step();
    void restore_step();
    bool finish_step(bool accept);

  private:
    [[nodiscard]] double v_across(const RtCompanion& c) const noexcept;
    double& companion_g(const RtCompanion& c) noexcept;
    void load_companion_sources() noexcept;
    // Holds true after `count` successful substeps of 1/count each, false at the first failure.
    bool run_substeps(std::uint64_t count);
};

}  // namespace solver
