// Block construction: companions, port sources, equation system, optional condensation, Newton plan.
#include <algorithm>
#include <cmath>

#include "solver/mna/fast_path.hpp"
#include "solver/rt_blocks/block.hpp"
#include "solver/rt_blocks/block_plan.hpp"
#include "solver/rt_blocks/element_roles.hpp"

namespace solver {
namespace {

// Combined at the end of the build as (n · multiplier) XOR mask with 64-bit wraparound, so blocks
// with different node counts start their noise from different states.
constexpr std::uint64_t kNoiseSeedMultiplier = 0xd1b54a32d192ed03ULL;
constexpr std::uint64_t kNoiseSeedMask = 0x9e3779b97f4a7c15ULL;

// Node 0 is ground and reads 0; node k is stored at x[k − 1].
double voltage(std::span<const double> x, std::uint64_t node) { return node == 0 ? 0.0 : x[node - 1]; }

// The kept/eliminated split of a block's nodes; absent when every node or no node touches a device.
std::optional<ReducedForm> classify_nodes(const MnaSystem& mna, std::span<const Companion> companions) {
    // Resistors are neither kept nor listed. Sources are listed apart. Every other element is a
    // device, and each of its non-ground terminals is kept.
    const std::uint64_t n = mna.n;
    ReducedForm form;
    std::vector<bool> marked(n + 1, false);
    for (std::size_t p = 0; p < mna.elements.size(); ++p) {
        const Element& element = mna.elements[p];
        const ElementKind kind = kind_of(element);
        if (kind == ElementKind::Isrc || kind == ElementKind::Noise || kind == ElementKind::Noise1f) {
            form.source_elems.push_back(p);
        } else if (kind != ElementKind::R) {
            form.devices.push_back(p);
            const NodeList terminals = terminal_nodes(element);
            for (Node node : terminals.view()) marked[node] = node != 0;
        }
    }
    // kept_pos gives each kept node its 1-based place among the kept nodes, and 0 otherwise.
    // Example: n = 4 with devices on nodes 2 and 4 gives kept = {2, 4}, kept_pos[2] = 1,
    // kept_pos[4] = 2 and eliminated = {1, 3}.
    form.kept_pos.assign(n + 1, 0);
    for (std::uint64_t node = 1; node <= n; ++node) {
        if (marked[node]) {
            form.kept.push_back(node);
            form.kept_pos[node] = form.kept.size();
        } else {
            form.eliminated.push_back(node);
        }
    }
    form.k = form.kept.size();
    form.e = form.eliminated.size();
    if (form.k == 0 || form.e == 0) return std::nullopt;

    // The reduced system holds only the devices, renumbered onto kept positions, plus a dense k×k
    // stamp that is zeroed here.
    form.system.n = form.k;
    for (std::uint64_t p : form.devices) {
        Element copy = mna.elements[p];
        renumber_terminals(copy, [&form](Node node) { return form.kept_pos[node]; });
        form.system.elements.push_back(std::move(copy));
    }
    ReducedStamp stamp;
    for (std::uint64_t i = 1; i <= form.k; ++i) stamp.nodes.push_back(i);
    stamp.g.assign(form.k * form.k, 0.0);
    stamp.s.assign(form.k, 0.0);
    form.system.reduced = std::move(stamp);

    form.x_kept.assign(form.k, 0.0);
    form.companion_mask.assign(mna.elements.size(), 0);
    // A companion's isrc is its source's index, and its conductance element sits just before it,
    // so this marks the resistor of each companion.
    for (const Companion& c : companions) form.companion_mask[c.isrc - 1] = 1;
    for (auto& level : form.levels) level = ReducedLevel::zeros(form.k, form.e);
    form.node_currents.assign(n + 1, 0.0);
    form.q.assign(form.e, 0.0);
    form.t.assign(form.e, 0.0);
    form.g_full.assign(n * n, 0.0);
    form.aug.assign(2 * form.e * form.e, 0.0);
    return form;
}

}  // namespace

// Capacitors become companion pairs and ports become Norton sources. Then come the flags, the
// source list, an optional node reduction, and a fixed LU plan over the Jacobian's structure at
// x0.
std::expected<Block, std::string> Block::build(std::uint64_t n, std::vector<Element> elements,
                                               std::vector<CapacitorEntry> capacitors, std::vector<BlockPort> ports,
                                               std::vector<double> x0, double dt, double theta, bool sw_topology,
                                               bool reduce) {
    Block block;
    block.dt = dt;
    block.theta = theta;
    block.sw_topology = sw_topology;

    for (const CapacitorEntry& cap : capacitors) {
        // Example: C = 1e-6, dt = 1e-5 and θ = 0.5 give g = 0.2 S; with 1 V across at x0, i = 0.2
        // A, so the companion starts consistent with x0.
        const double g = cap.c / (dt * theta);
        const double i = g * (voltage(x0, cap.a) - voltage(x0, cap.b));
        elements.emplace_back(R{cap.a, cap.b, g});
        elements.emplace_back(Isrc{cap.a, cap.b, i});
        // The R is pushed before the Isrc, so the recorded index (size − 1) is the Isrc and isrc −
        // 1 is its R, as the companion code reads it.
        block.companions.push_back({elements.size() - 1, cap.a, cap.b, g, i});
    }
    for (const BlockPort& port : ports) {
        const double v = voltage(x0, port.node);
        // This injects v·g into the port node, the Norton form of the port voltage behind
        // conductance g. Setting port_before equal to port_now makes the first interpolation flat.
        elements.emplace_back(Isrc{port.node, 0, v * port.g});
        block.port_sources.push_back({elements.size() - 1, port.g});
        block.port_now.push_back(v);
    }
    block.port_before = block.port_now;

    // This is computed after the companions and ports are appended, so their elements count too.
    block.all_linear = std::all_of(elements.begin(), elements.end(), is_linear);
    if (reduce && sw_topology) return std::unexpected("redukcia bloku nejde spolu s kontrolou topológie (`sw_topology`)");
    block.fast = sw_topology && !reduce && std::all_of(elements.begin(), elements.end(), is_fast_eligible) &&
                 FAST_PATH_ALLOWED.get();

    std::size_t opamp2_count = 0;
    for (std::size_t p = 0; p < elements.size(); ++p) {
        const ElementKind kind = kind_of(elements[p]);
        // Only Isrc and Noise positions go in; these are the ones the Newton code adds back or
        // takes out of the residual.
        if (kind == ElementKind::Isrc || kind == ElementKind::Noise) block.sources.push_back(p);
        if (kind == ElementKind::OpAmp2) ++opamp2_count;
    }
    block.opamp_region_saved.assign(opamp2_count, 0);
    block.opamp_region.assign(opamp2_count, 0);

    block.mna.elements = std::move(elements);
    block.mna.n = n;

    // Reduction is tried only for nonlinear blocks. A block with all or none of its nodes on
    // devices stays full size.
    if (reduce && !block.all_linear) {
        block.reduced = classify_nodes(block.mna, block.companions);
        if (block.reduced && !Block::reduce(*block.reduced, block.mna, block.companions)) {
            return std::unexpected("redukcia: singulárna lineárna podsieť bloku");
        }
    }

    // The Newton size is the kept count when reduced, and n otherwise.
    const std::uint64_t m = block.reduced ? block.reduced->k : n;
    block.ws = NewtonWorkspace(m);
    block.ws.tol = 1e-5;
    block.ws.use_limiting = true;
    {
        std::vector<double> jm(m * m, 0.0);
        std::vector<double> f(m, 0.0);
        if (block.reduced) {
            ReducedForm& form = *block.reduced;
            form.load_kept(x0);
            port_inputs(form, block.mna);
            // The limiting history is seeded from x0 before the first evaluation, so limiting
            // starts from the initial state.
            update_limit_history(form.system, form.x_kept, block.ws.limit_hist);
            eval_mna(form.system, form.x_kept, no_history, 1.0, jm, f);
            // Every position a device law can write, also those that are zero here (a device
            // that is off now): the evaluations must clear them before each use.
            eval_mna_sparse(form.system, form.x_kept, 1.0, jm, f, block.ws.nz_positions);
        } else {
            update_limit_history(block.mna, x0, block.ws.limit_hist);
            eval_mna(block.mna, x0, no_history, 1.0, jm, f);
            eval_mna_sparse(block.mna, x0, 1.0, jm, f, block.ws.nz_positions);
        }
        // A Jacobian that is singular at x0 over this structure fails the whole build.
        auto plan = plan_over_structure(jm, block.ws.nz_positions, m);
        if (!plan) return std::unexpected("FixedLu: singulárny Jacobián bloku");
        block.ws.set_list_lu(std::move(*plan), jm);
    }

    block.nonlinear = nonlinear_elements(block.mna.elements);
    block.x_prev = x0;
    block.x_start = x0;
    block.x_dc = x0;
    block.x_pred = x0;
    block.x = std::move(x0);
    block.companion_i_start.assign(block.companions.size(), 0.0);
    // These are sized by the full n even when the block is reduced.
    block.jm_saved.assign(n * n, 0.0);
    block.rhs_base.assign(n, 0.0);
    block.x_fast.assign(n, 0.0);
    block.noise_state = (n * kNoiseSeedMultiplier) ^ kNoiseSeedMask;
    return block;
}

}  // namespace solver
