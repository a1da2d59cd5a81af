// Rebuild in place: new component values into a running engine, keeping its state.
//
// A block whose sub-network keeps its shape takes the new element values and keeps its
// solution, histories, capacitor and port currents and its LU plan (re-planned only when
// the Jacobian grew an entry outside the plan). A block whose shape changed is built anew
// from the engine's present voltages and inherits the old block's settings and counters.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "engine_blocks.hpp"
#include "solver/mna/fast_path.hpp"
#include "solver/rt_blocks/block_engine.hpp"
#include "solver/rt_blocks/block_plan.hpp"
#include "solver/rt_blocks/element_roles.hpp"
#include "solver/rt_blocks/partition.hpp"

namespace solver {

namespace {

std::atomic<std::uint64_t> g_replans{0};

bool same_shape(const Block& blk, const Partition& p, std::size_t i) {
    const std::size_t ports = p.ports[i].size();
    const std::size_t caps = p.capacitors[i].size();
    if (blk.mna.n != p.node_counts[i]) return false;
    if (blk.mna.elements.size() != p.elements[i].size() + ports + 2 * caps) return false;
    if (blk.companions.size() != caps) return false;
    if (blk.port_sources.size() != ports || blk.ports.size() != ports) return false;
    return blk.owned_nodes == p.owned_nodes[i];
}

// The plan check: re-plans when the Jacobian at the block's solution has a nonzero entry
// (NaN included) outside the installed plan's positions. A failed plan keeps the old one.
void check_plan(Block& blk) {
    const std::size_t n = blk.mna.n;
    std::vector<double> jm(n * n, 0.0);
    std::vector<double> f(n, 0.0);
    eval_mna(blk.mna, blk.x, no_history, 1.0, jm, f);
    const auto& known = blk.ws.lu_positions;
    bool grown = false;
    for (std::size_t p = 0; p < jm.size() && !grown; ++p) {
        if (jm[p] != 0.0 && !std::binary_search(known.begin(), known.end(), static_cast<std::uint64_t>(p))) {
            grown = true;
        }
    }
    if (!grown) return;
    g_replans.fetch_add(1, std::memory_order_relaxed);
    if (auto plan = plan_over_structure(jm, blk.ws.nz_positions, n)) blk.ws.set_list_lu(std::move(*plan), jm);
}

// Same shape, steps on the block itself: new element list with the old companion and port
// currents, derived lists and flags, re-condensation, plan check, pattern index.
// Returns false when a reduced form cannot be condensed again.
bool refresh_elements(Block& blk, const Partition& p, std::size_t i) {
    std::vector<Element> list = p.elements[i];
    list.reserve(list.size() + 2 * p.capacitors[i].size() + p.ports[i].size());
    for (std::size_t k = 0; k < p.capacitors[i].size(); ++k) {
        const CapacitorEntry& cap = p.capacitors[i][k];
        const double g = cap.c / (blk.theta * blk.dt);
        Companion& comp = blk.companions[k];
        list.emplace_back(R{cap.a, cap.b, g});
        list.emplace_back(Isrc{cap.a, cap.b, comp.i});
        comp.isrc = list.size() - 1;
        comp.a = cap.a;
        comp.b = cap.b;
        comp.g = g;
    }
    for (std::size_t k = 0; k < p.ports[i].size(); ++k) {
        const PortSpec& port_spec = p.ports[i][k];
        const Element& old = blk.mna.elements[blk.port_sources[k].elem];
        const double v = kind_of(old) == ElementKind::Isrc ? std::get<Isrc>(old).i : 0.0;
        list.emplace_back(Isrc{port_spec.node, 0, v});
        blk.port_sources[k].elem = list.size() - 1;
        blk.port_sources[k].g = port_spec.g;
    }
    blk.mna.elements = std::move(list);
    if (blk.mna.bypass_tol > 0.0) blk.mna.set_bypass_tolerance(blk.mna.bypass_tol);
    const auto& elements = blk.mna.elements;
    blk.nonlinear = nonlinear_elements(elements);

    blk.split_ready = false;
    blk.reuse_ready = false;
    const bool resplit = blk.split && !blk.ws.nz_positions.empty();
    blk.all_linear = std::all_of(elements.begin(), elements.end(), is_linear);
    blk.fast = blk.sw_topology && std::all_of(elements.begin(), elements.end(), is_fast_eligible) &&
               FAST_PATH_ALLOWED.get();

    std::vector<std::uint64_t> opamps;
    blk.sources.clear();
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const ElementKind kind = kind_of(elements[k]);
        if (kind == ElementKind::OpAmp2) opamps.push_back(k);
        if (kind == ElementKind::Isrc || kind == ElementKind::Noise) blk.sources.push_back(k);
    }
    blk.opamp_region.resize(opamps.size(), 0);
    blk.opamp_region_saved.resize(opamps.size(), 0);
    blk.lists_valid = false;
    blk.regions_kept = false;
    blk.cache_filled = 0;
    if (blk.cache_capacity > 0) blk.cache_opamps = std::move(opamps);

    if (blk.reduced) {
        ReducedForm& form = *blk.reduced;
        for (std::size_t d = 0; d < form.devices.size(); ++d) {
            Element copy = elements[form.devices[d]];
            renumber_terminals(copy, [&](Node node) { return node == 0 ? Node{0} : form.kept_pos[node]; });
            form.system.elements[d] = std::move(copy);
        }
        if (!Block::reduce(form, blk.mna, blk.companions)) return false;
    }
    if (blk.sw_topology) check_plan(blk);
    if (blk.cache_capacity > 0) blk.index_pattern();
    if (resplit) blk.prepare_split();

    blk.ports.clear();
    for (const PortSpec& port_spec : p.ports[i]) blk.ports.push_back({port_spec.kind, port_spec.index});
    return true;
}

// Refreshes a block so that it ends either wholly refreshed or (on a failed condensation) as it was.
bool refresh_block(Block& blk, const Partition& p, std::size_t i) {
    if (!blk.reduced) return refresh_elements(blk, p, i);
    Block trial = blk;
    if (!refresh_elements(trial, p, i)) return false;
    blk = std::move(trial);
    return true;
}

// Changed shape: a new block from the engine's present voltages with the old block's settings.
std::expected<void, std::string> rebuild_block(BlockEngine& engine, const ModelParams& params,
                                               const BlockDesc& desc, const Partition& p, std::size_t i) {
    Block& old = engine.blocks[i];
    auto built = engine_detail::build_engine_block(engine, params, desc, p, i, engine.x);
    if (!built) return std::unexpected(built.error());
    Block& blk = *built;
    blk.mna.pmos_symmetric = old.mna.pmos_symmetric;
    blk.mna.njfet_gate_drain = old.mna.njfet_gate_drain;
    if (old.mna.bypass_tol > 0.0) blk.mna.set_bypass_tolerance(old.mna.bypass_tol);
    blk.fallbacks = old.fallbacks;
    blk.failures = old.failures;
    blk.near_accepts = old.near_accepts;
    blk.held_steps = old.held_steps;
    blk.held = old.held;
    blk.ws.work = old.ws.work;
    blk.predict_tol = old.predict_tol;
    blk.no_retry = old.no_retry;
    blk.extrapolate = old.extrapolate;
    blk.noise_gain = old.noise_gain;
    blk.noise_state = old.noise_state;
    blk.fast_iterations = old.fast_iterations;
    blk.set_lu_cache_capacity(old.cache_capacity);
    blk.name = old.name;
    blk.step_nanos = old.step_nanos;
    blk.slow = old.slow;
    old = std::move(blk);
    return {};
}

}  // namespace

std::uint64_t replan_count() noexcept { return g_replans.load(std::memory_order_relaxed); }

std::expected<void, std::string> BlockEngine::update_in_place(const Circuit& circuit, const ModelParams& params,
                                                              std::span<const BlockDesc> descs) {
    auto inputs = map_block_nodes(circuit, params);
    if (!inputs) return std::unexpected(inputs.error());
    auto partition = partition_blocks(circuit, params, descs, *inputs, x_dc);
    if (!partition) return std::unexpected(partition.error());
    if (partition->node_counts.size() != blocks.size()) {
        // The engine was built from another descriptor set: nothing can be matched block by block.
        return std::unexpected("model: iný počet blokov (nové " + std::to_string(partition->node_counts.size()) +
                               ", bežiace " + std::to_string(blocks.size()) + ")");
    }
    input_nodes = std::move(*inputs);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (same_shape(blocks[i], *partition, i) && refresh_block(blocks[i], *partition, i)) continue;
        auto rebuilt = rebuild_block(*this, params, descs[i], *partition, i);
        if (!rebuilt) {
            // The blocks updated so far may own other nodes than before.
            engine_detail::assign_node_owners(*this, node_owner.size());
            return std::unexpected("blok " + std::string(descs[i].name) + ": " + rebuilt.error());
        }
    }
    // A rebuilt block may own other nodes than its predecessor (a net moved between blocks).
    engine_detail::assign_node_owners(*this, node_owner.size());
    return {};
}

}  // namespace solver
