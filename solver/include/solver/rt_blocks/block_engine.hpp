// The block-partitioned real-time simulator of one circuit: blocks, node voltages, multirate step.
//
// Use:
//   1. BlockEngine::create / new_decimated (activation or a worker thread) finds the
//      DC operating point, partitions the circuit and builds one Block per descriptor.
//   2. set_lu_cache_capacity and node_index once after the build.
//   3. step(a, b) once per model-rate sample: ports fed, blocks solved in order,
//      solutions copied into `x`. Allocates nothing; read node voltages from `x`.
//   4. is_finite after a step; reset_to_operating_point when it fails.
//   5. update_in_place after component values change (same nets and blocks);
//      linearize for the state-space form of an all-linear engine.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "solver/circuit.hpp"
#include "solver/linear_model.hpp"
#include "solver/model_params.hpp"
#include "solver/rt_blocks/block.hpp"
#include "solver/rt_blocks/engine_tools.hpp"
#include "solver/rt_blocks/state_probe.hpp"

namespace solver {

// Iteration budget of the per-sample step: tokens added per decimation period and their ceiling.
struct IterationBudget {
    double refill = 0.0;
    double capacity = 0.0;
};

struct BlockEngine {
    std::optional<IterationBudget> budget;  // absent = no limit
    std::vector<Block> blocks;              // one per descriptor, in descriptor order
    // Node-indexed vectors: one entry per circuit node, slot 0 is ground (always 0.0).
    std::vector<double> x;            // present node voltages [V]
    std::vector<double> x_dc;         // the DC operating point, target of a reset
    // x_prev and x_prev2 follow the solved nodes only (the others change nowhere in a step, and a
    // prediction reads solved nodes alone); the rest keep their value from the build or a reset.
    std::vector<double> x_prev;       // x at the start of the present step
    std::vector<double> x_prev2;      // x one step before x_prev
    std::vector<std::optional<std::uint64_t>> node_owner;  // block solving the node
    std::vector<std::uint8_t> node_slow;  // 1 when the owner is a slow block
    std::vector<std::uint64_t> slow_nodes;  // nodes with node_slow = 1, ascending
    std::vector<std::uint64_t> solved_nodes;  // nodes with an owner, ascending
    std::vector<double> x_slow;       // x after the last step in which the slow blocks ran
    std::vector<double> x_slow_prev;  // x_slow one slow update earlier
    std::vector<std::uint64_t> input_nodes;  // input 0, input 1, then one per extra input
    std::unordered_map<std::string, Node> node_names;
    std::uint64_t decim = 1;   // slow blocks run on every decim-th step
    double dt = 0.0;           // one engine step [s]
    double theta = 0.5;        // integration weight of blocks without an override
    std::uint64_t counter = 0;  // steps since build or reset
    double budget_tokens = 0.0;
    std::uint64_t budget_work = 0;
    bool timing = false;   // accumulate each block's step time in step_nanos
    bool predict = true;   // ports reading a later block's node get an extrapolated value
    bool reduce = false;   // condensation of linear sub-networks requested at build

    // Errors: the DC start's texts, "model: uzol bloku", the partition's texts, "blok {}: {}".
    static std::expected<BlockEngine, std::string> build(const Circuit& circuit, const ModelParams& params,
                                                         std::span<const BlockDesc> descs, double dt, double theta,
                                                         std::uint64_t decim, bool reduce);
    // theta 0.5, decimation 1 (the input stage and the equalizer network).
    static std::expected<BlockEngine, std::string> create(const Circuit& circuit, const ModelParams& params,
                                                          std::span<const BlockDesc> descs, double dt);
    // theta 0.5, slow blocks every max(c, 1)-th step (the output stage).
    static std::expected<BlockEngine, std::string> new_decimated(const Circuit& circuit, const ModelParams& params,
                                                                 std::span<const BlockDesc> descs, double dt,
                                                                 std::uint64_t c);
    static std::expected<BlockEngine, std::string> with_theta(const Circuit& circuit, const ModelParams& params,
                                                              std::span<const BlockDesc> descs, double dt,
                                                              double theta);
    static std::expected<BlockEngine, std::string> new_reduced(const Circuit& circuit, const ModelParams& params,
                                                               std::span<const BlockDesc> descs, double dt,
                                                               std::uint64_t c);

    // A deep copy: blocks with their systems, plans and caches, every vector, counter and setting.
    [[nodiscard]] BlockEngine clone() const;

    // One sample: a and b drive inputs 0 and 1, extra[k] input k + 2 (0.0 beyond its end).
    // True when every block solved in this step converged. Allocates nothing.
    bool step_with(double a, double b, std::span<const double> extra) noexcept;
    bool step(double a, double b) noexcept { return step_with(a, b, {}); }
    bool step_differential(double v) noexcept { return step_with(0.5 * v, -0.5 * v, {}); }

    // Every block and node vector back to the stored operating point; counter 0.
    void reset_to_operating_point() noexcept;
    // True when every node voltage is finite.
    [[nodiscard]] bool is_finite() const noexcept;
    [[nodiscard]] std::optional<std::uint64_t> node_index(std::string_view name) const;
    // Voltage of the named node; 0.0 for a name the engine does not know.
    [[nodiscard]] double node_value(std::string_view name) const;
    // Adds dv to a node solved by a block, in every copy of its voltage, keeping the capacitor
    // currents continuous; ground, unowned and unknown nodes are left alone.
    void perturb_node(std::uint64_t node, double dv) noexcept;
    // Factor-cache capacity of every block (0 = no cache).
    void set_lu_cache_capacity(std::uint64_t capacity);
    // Present: budget := (max(refill, 0), max(capacity, refill, 1)), tokens full; absent: no limit.
    void set_budget(std::optional<IterationBudget> b) noexcept;

    // --- tuning switches, diagnostics and dumps (off the plug-in's path) ------------------------
    // Each switch is applied to every block in order and takes effect at the next step.
    void set_bypass_tolerance(double tol);
    void set_fast_path(bool on) noexcept;
    void set_conductance_split(bool on);
    void set_jacobian_reuse(bool on, double tol, std::uint32_t max);
    void set_noise(bool on, std::uint64_t seed) noexcept;
    void set_extrapolate(std::string_view name, bool on) noexcept;
    void set_predict_tol(std::string_view name, double value) noexcept;
    void set_no_retry(std::string_view name, bool on) noexcept;
    // Companion history currents, blocks in order; the span holds at least capacitor_count() values.
    void companion_currents(std::span<double> out) const noexcept;
    void set_companion_currents(std::span<const double> values) noexcept;
    // (name, voltage) for every named node, sorted by name byte for byte.
    [[nodiscard]] std::vector<std::pair<std::string, double>> node_voltages() const;
    bool step_differential_with(double v, double w) noexcept;
    [[nodiscard]] bool all_linear() const noexcept;
    [[nodiscard]] bool njfet_gate_drain() const noexcept;
    [[nodiscard]] double max_last_change() const noexcept;
    [[nodiscard]] std::vector<std::uint64_t> reuse_counts() const;
    [[nodiscard]] std::vector<std::uint64_t> list_solve_counts() const;
    [[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> reduced_sizes() const;
    [[nodiscard]] std::vector<BlockSummary> block_summaries() const;
    [[nodiscard]] std::vector<BlockStats> block_stats() const;
    [[nodiscard]] std::vector<BlockTiming> block_timings() const;
    [[nodiscard]] std::vector<SplitStatus> split_status() const;
    [[nodiscard]] std::vector<std::string> block_table() const;
    [[nodiscard]] std::vector<std::string> node_table() const;
    [[nodiscard]] std::vector<KernelSource> kernel_sources() const;
    // Wrapping sums of one counter over all blocks.
    [[nodiscard]] std::uint64_t total_steps() const noexcept;
    [[nodiscard]] std::uint64_t total_near_accepts() const noexcept;
    [[nodiscard]] std::uint64_t total_held_steps() const noexcept;
    [[nodiscard]] std::uint64_t total_failures() const noexcept;
    [[nodiscard]] std::uint64_t total_fallbacks() const noexcept;
    [[nodiscard]] std::uint64_t total_fast_solves() const noexcept;
    [[nodiscard]] std::uint64_t total_cache_misses() const noexcept;
    [[nodiscard]] std::uint64_t total_factorizations() const noexcept;
    [[nodiscard]] std::uint64_t total_work() const noexcept;
    [[nodiscard]] std::uint64_t capacitor_count() const noexcept;

    // Rebuilds the blocks for changed component values, keeping the running state.
    // Errors: "model: uzol bloku", the partition's texts, "blok {}: {}".
    std::expected<void, std::string> update_in_place(const Circuit& circuit, const ModelParams& params,
                                                     std::span<const BlockDesc> descs);

    // State-space form seen from input 0 to `output_node`; absent when a block is not
    // all-linear. The engine is left exactly as it was.
    std::optional<LinearModel> linearize(std::uint64_t output_node);

    // --- state-space probes (analysis only; each run steps a fresh copy of the engine) ---
    // (reader, owner) block names of every port fed with a predicted value: a block
    // reading a node that a later block solves.
    [[nodiscard]] std::vector<std::pair<std::string_view, std::string_view>> predicted_links() const;
    // Every OpAmp2 with kdb > 0 whose output and internal nodes its own block solves.
    [[nodiscard]] std::vector<DeadbandOpAmp> deadband_opamps() const;
    // Central-difference probe around the present state: u = e + 1 inputs (input 0 and
    // extra inputs 0 … e − 1), perturbations max(|x0|, 1e-6)·eps of a state and ±eps of
    // an input. Absent when some port is fed with a predicted value. The engine is left
    // exactly as it was; every output must be a node number below the node count.
    std::optional<StateProbe> probe_states(std::span<const std::uint64_t> outputs, std::uint64_t e, double eps);
    // The same with one more input per listed op-amp: a current injected at its output
    // (±injection_step); the states are perturbed by max(|x0|, 1e-6)·step, the step inputs
    // by ±step. Pairs that name no OpAmp2 are passed over. u = e + 1 + opamps.size().
    std::optional<StateProbe> probe_lure(std::span<const std::uint64_t> outputs, std::uint64_t e,
                                         std::span<const OpAmpRef> opamps, double step, double injection_step);
};

// Node numbers of the engine inputs: input1_net, input2_net, then every extra input.
// Error "model: uzol bloku" for the first name that is not a net of the circuit.
std::expected<std::vector<std::uint64_t>, std::string> map_block_nodes(const Circuit& circuit,
                                                                       const ModelParams& params);

// Times the plan check of update_in_place found the Jacobian pattern grown and re-planned.
std::uint64_t replan_count() noexcept;

}  // namespace solver
