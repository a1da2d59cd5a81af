// One block of a block engine: a self-contained sub-network with its own unknowns, solver and step state.
//
// Life cycle:
//   1. Block::build turns a partitioned sub-network (local node numbers) into a ready
//      block standing at its initial solution x0: capacitor companions, port sources,
//      equation system, Newton workspace with a fixed LU plan.
//   2. The engine build fills the engine-side fields (owned nodes, ports, name, slow).
//   3. Per sample the engine writes the port values, shifts port_now to port_before,
//      calls interpolate_sources(1.0) and step(); the step solves, sub-steps when it
//      must, and accepts (accept_step), holds or gives up.
// Local numbering: node 0 is ground (reads 0.0 V); node k ≥ 1 is x[k − 1].
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "solver/elaborate.hpp"
#include "solver/element.hpp"
#include "solver/mna/lu_lists.hpp"
#include "solver/mna/mna_system.hpp"
#include "solver/mna/newton_workspace.hpp"
#include "solver/rt_blocks/companion.hpp"
#include "solver/rt_blocks/factor_cache_entry.hpp"
#include "solver/rt_blocks/owned_node.hpp"
#include "solver/rt_blocks/reduced_form.hpp"

namespace solver {

// A port as the block build sees it: the local node it drives and its conductance [S].
struct BlockPort {
    std::uint64_t node = 0;
    double g = 0.0;
};

// The Isrc element that feeds one port, and the port's conductance [S].
struct PortSource {
    std::uint64_t elem = 0;
    double g = 0.0;
};

// Result of one block step: an accepted (or held) solution, and the Newton work it cost.
struct BlockStepResult {
    bool converged = false;
    std::uint64_t work = 0;
};

struct Block {
    // --- conductance split and Jacobian reuse ------------------------------------
    std::vector<double> x_ref;                  // solution at the factorisation kept for reuse
    std::vector<double> g_at_pattern;           // R conductances at the Jacobian's recorded positions
    std::vector<std::uint64_t> g_row_start;     // n + 1 row starts of the R matrix (compressed rows)
    std::vector<std::uint32_t> g_cols;          // column of each nonzero
    std::vector<double> g_vals;                 // value of each nonzero, row by row
    std::vector<double> g_dense;                // n·n dense R matrix
    std::vector<std::uint64_t> nonlinear;       // positions of the nonlinear elements

    // --- equations and solver ----------------------------------------------------
    MnaSystem mna;                              // elements + companion and port elements, n unknowns
    NewtonWorkspace ws{0};                      // m = n, or k with a reduced form
    std::vector<Companion> companions;          // one per capacitor
    std::vector<double> companion_i_start;      // companion currents at the start of the step
    std::vector<PortSource> port_sources;       // one per port
    std::vector<double> port_now;               // port values for the end of the step [V]
    std::vector<double> port_before;            // port values of the previous step [V]

    // --- solution and its histories (n each) -------------------------------------
    std::vector<double> x;                      // the block solution [V]
    std::vector<double> x_prev;                 // end of the previous step (extrapolation base)
    std::vector<double> x_start;                // start of the present step (restored on failure)
    std::vector<double> x_dc;                   // operating point, target of a reset
    std::vector<double> x_pred;                 // predicted solution of the present step

    // --- held factorisation and factor cache ----------------------------------------
    std::vector<std::int8_t> opamp_region_saved;  // region codes of the held factorisation
    std::vector<std::int8_t> opamp_region;        // region codes at the present iterate
    std::vector<double> jm_saved;               // n·n factorised Jacobian kept for reuse
    LuLists lu_lists;                           // list form of the held factorisation
    std::vector<double> rhs_base;               // n: constant term of the held linearisation
    std::vector<std::uint64_t> sources;         // positions of the Isrc and Noise elements
    std::vector<FactorCacheEntry> factor_cache;
    std::vector<std::uint64_t> cache_opamps;    // positions of the OpAmp2 elements
    std::vector<std::uint64_t> cache_keys;      // packed key per slot (only with ≤ 12 OpAmp2s)
    std::vector<std::uint64_t> pattern_row_start;  // n + 1 row starts of the recorded Jacobian positions
    std::vector<std::uint32_t> pattern_cols;    // column of each recorded position
    std::vector<double> x_fast;                 // n: iterate of the fast path
    std::optional<ReducedForm> reduced;         // condensed linear part (only on request)

    // --- settings and counters --------------------------------------------------------
    double reuse_tol = 0.001;                   // Jacobian-reuse tolerance [V]
    std::uint64_t reuse_count = 0;
    double dt = 0.0;                            // step of this block [s]
    double theta = 0.5;                         // 0.5 trapezoidal, 1.0 backward Euler
    std::uint64_t quiet_steps = 0;
    std::uint64_t newton_limit = 20;
    double max_step = 30.0;                     // [V]
    std::uint64_t fallbacks = 0;
    std::uint64_t failures = 0;
    double last_change = std::numeric_limits<double>::infinity();
    double noise_gain = 0.0;
    std::uint64_t noise_state = 0;
    double predict_tol = 0.002;                 // [V]
    std::uint64_t list_solves = 0;
    std::uint64_t evals_at_start = 0;
    std::uint64_t near_accepts = 0;
    std::uint64_t held_steps = 0;
    std::uint64_t cache_capacity = 0;
    std::uint64_t cache_filled = 0;
    std::uint64_t cache_next = 0;
    std::uint64_t cache_hits = 0;
    std::uint64_t fast_refactors = 0;
    std::uint64_t fast_iterations = 0;          // 0 keeps the fast path off
    std::uint64_t fast_steps = 0;
    std::uint32_t reuse_max = 8;
    std::uint32_t reuse_run = 0;
    bool reuse = false;
    bool reuse_ready = false;
    bool split = false;
    bool split_ready = false;
    bool seed_ready = false;   // the last newton() left a line-search seed (phi0 below)
    bool seed_usable = false;  // that seed belongs to x_pred and the present companions
    double seed_phi0 = 0.0;
    bool all_linear = false;
    bool extrapolate = true;
    bool fast = false;
    bool lists_valid = false;
    bool regions_kept = false;
    bool no_retry = false;
    bool sw_topology = false;
    bool held = false;

    // --- filled by the engine build ------------------------------------------------
    std::vector<OwnedNode> owned_nodes;
    std::vector<PortLink> ports;
    std::vector<double> port_values;            // values the engine feeds to the ports
    std::string_view name;                      // view of the descriptor's name
    std::uint64_t step_nanos = 0;
    bool slow = false;

    // --- construction ---------------------------------------------------------------------
    // Takes over the lists; errors are the Slovak texts of a reduction or planning failure.
    static std::expected<Block, std::string> build(std::uint64_t n, std::vector<Element> elements,
                                                   std::vector<CapacitorEntry> capacitors,
                                                   std::vector<BlockPort> ports, std::vector<double> x0, double dt,
                                                   double theta, bool sw_topology, bool reduce);

    // --- small in-place operations (allocate nothing) -----------------------------------------
    // Advances every companion's history current from the accepted solution.
    void accept_step() noexcept;
    // Rescales the companions for a step of dt/k (k ≥ 1) and selects the reduced level.
    void scale_companions(std::uint64_t k) noexcept;
    // Every port source := its value at `fraction` of the step (0 start, 1 end).
    void interpolate_sources(double fraction) noexcept;
    // Refills the workspace's limiting history from x_start.
    void reseed_limit_history();

    // --- build-time preparations --------------------------------------------------------------
    void set_lu_cache_capacity(std::uint64_t capacity);
    void prepare_split();
    void index_pattern();

    // --- linear reduction ------------------------------------------------------------------------
    // Condenses the linear network for the four levels; false on a numerically singular G_ee.
    static bool reduce(ReducedForm& form, const MnaSystem& mna, std::span<const Companion> companions) noexcept;
    // Folds the present source currents onto the kept nodes and loads the Schur matrix of `depth`.
    static void port_inputs(ReducedForm& form, const MnaSystem& mna) noexcept;
    // Writes the full solution x (n) from the kept solution.
    static void port_outputs(ReducedForm& form, std::span<double> x) noexcept;

    // --- the per-sample step and its Newton solve (defined with the step) ----------------------------
    BlockStepResult step(std::uint64_t limit);
    bool substeps(std::uint64_t k, std::uint64_t iteration_limit);
    void restore_snapshot();
    bool give_up(bool allow_accept);
    bool finish_step(bool accept);
    bool newton(bool count);
};

// Deep copy of an engine's blocks, field by field; nothing is reset.
std::vector<Block> clone_blocks(const std::vector<Block>& blocks);

// Each capacitor (a, b, c) becomes (table[a], table[b], c).
std::vector<CapacitorEntry> localize_capacitors(std::span<const CapacitorEntry> capacitors,
                                                std::span<const std::uint64_t> table);

}  // namespace solver
