// The same-shape refresh of a block: new element values in place, running state kept.
#include "solver/rt_blocks/block_refresh.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

#include "solver/mna/fast_path.hpp"
#include "solver/rt_blocks/block_engine.hpp"
#include "solver/rt_blocks/block_plan.hpp"
#include "solver/rt_blocks/element_roles.hpp"

namespace solver {

namespace {

// Only a running count read by replan_count, so relaxed ordering is enough.
std::atomic<std::uint64_t> g_replans{0};

// The plan check: re-plans when the Jacobian at the block's solution has a nonzero entry
// (NaN included) outside the installed plan's positions. A failed plan keeps the old one.
void check_plan(Block& blk, RefreshScratch& scratch) {
    const std::size_t n = blk.mna.n;
    std::vector<double>& jm = scratch.jm;
    std::vector<double>& f = scratch.f;
    jm.assign(n * n, 0.0);
    f.assign(n, 0.0);
    // Evaluates the full n×n Jacobian at the block's present solution, with no companion history.
    eval_mna(blk.mna, blk.x, no_history, 1.0, jm, f);
    const auto& known = blk.ws.lu_positions;
    bool grown = false;
    for (std::size_t p = 0; p < jm.size() && !grown; ++p) {
        // lu_positions must be sorted ascending for binary_search. A NaN entry compares unequal to
        // 0.0, so it counts as growth.
        if (jm[p] != 0.0 && !std::binary_search(known.begin(), known.end(), static_cast<std::uint64_t>(p))) {
            grown = true;
        }
    }
    if (!grown) return;
    g_replans.fetch_add(1, std::memory_order_relaxed);
    // If planning fails, set_list_lu is not called and the installed plan stays.
    if (auto plan = plan_over_structure(jm, blk.ws.nz_positions, n)) blk.ws.set_list_lu(std::move(*plan), jm);
}

}  // namespace

std::uint64_t replan_count() noexcept { return g_replans.load(std::memory_order_relaxed); }

// Sizes the buffers as n×n for the Jacobian, n for the residual and one current per port.
void RefreshScratch::size_for(std::uint64_t n, std::size_t ports) {
    port_currents.assign(ports, 0.0);
    jm.assign(n * n, 0.0);
    f.assign(n, 0.0);
}

// Gathers the i-th entry of each partition list, so i must be below the partition's block count.
BlockLists block_lists(const Partition& partition, std::size_t i) noexcept {
    return {partition.elements[i], partition.capacitors[i], partition.ports[i], partition.owned_nodes[i],
            partition.node_counts[i]};
}

bool same_shape(const Block& blk, const BlockLists& lists) noexcept {
    const std::size_t ports = lists.ports.size();
    const std::size_t caps = lists.capacitors.size();
    if (blk.mna.n != lists.n) return false;
    // The expected count is the sub-network elements, plus one Isrc per port, plus an R and an
    // Isrc per capacitor. For example, 10 elements, 2 capacitors and 1 port give 15.
    if (blk.mna.elements.size() != lists.elements.size() + ports + 2 * caps) return false;
    if (blk.companions.size() != caps) return false;
    if (blk.port_sources.size() != ports || blk.ports.size() != ports) return false;
    return std::equal(blk.owned_nodes.begin(), blk.owned_nodes.end(), lists.owned_nodes.begin(),
                      lists.owned_nodes.end());
}

// New element list (the sub-network's elements, then per capacitor its companion R and Isrc with
// the old history current, then per port its Isrc with the old current), derived lists and flags,
// re-condensation, plan check, pattern index. Written over the old list, which has the new length.
bool refresh_block_values(Block& blk, const BlockLists& lists, RefreshScratch& scratch) {
    std::vector<Element>& list = blk.mna.elements;
    scratch.port_currents.resize(lists.ports.size());
    // Port currents are read before the list is overwritten, because the copy below lands on the
    // old port slots. A slot that is not an Isrc yields 0.
    for (std::size_t k = 0; k < lists.ports.size(); ++k) {
        const Element& old = list[blk.port_sources[k].elem];
        scratch.port_currents[k] = kind_of(old) == ElementKind::Isrc ? std::get<Isrc>(old).i : 0.0;
    }
    list.resize(lists.elements.size() + 2 * lists.capacitors.size() + lists.ports.size());
    std::copy(lists.elements.begin(), lists.elements.end(), list.begin());
    std::size_t at = lists.elements.size();
    for (std::size_t k = 0; k < lists.capacitors.size(); ++k) {
        const CapacitorEntry& cap = lists.capacitors[k];
        // The companion conductance is c/(θ·dt). For example, c=1e-6, θ=0.5 and dt=1e-5 give
        // g=0.2.
        const double g = cap.c / (blk.theta * blk.dt);
        Companion& comp = blk.companions[k];
        list[at++] = R{cap.a, cap.b, g};
        // The Isrc keeps the companion's history current, so the running state survives the
        // refresh.
        list[at] = Isrc{cap.a, cap.b, comp.i};
        // The companion R sits directly before its Isrc, at isrc−1, which substeps and
        // restore_snapshot rely on.
        comp.isrc = at++;
        comp.a = cap.a;
        comp.b = cap.b;
        comp.g = g;
    }
    for (std::size_t k = 0; k < lists.ports.size(); ++k) {
        const PortSpec& port_spec = lists.ports[k];
        // Each port source runs from the port node to ground and keeps its old current.
        list[at] = Isrc{port_spec.node, 0, scratch.port_currents[k]};
        blk.port_sources[k].elem = at++;
        blk.port_sources[k].g = port_spec.g;
    }
    // Reapplies a positive bypass tolerance so that it covers the new element values.
    if (blk.mna.bypass_tol > 0.0) blk.mna.set_bypass_tolerance(blk.mna.bypass_tol);
    const auto& elements = blk.mna.elements;
    nonlinear_elements(elements, blk.nonlinear);

    blk.split_ready = false;
    blk.reuse_ready = false;
    // Decided before any rebuilding: a split is redone only if one was already set up with nonzero
    // positions.
    const bool resplit = blk.split && !blk.ws.nz_positions.empty();
    blk.all_linear = std::all_of(elements.begin(), elements.end(), is_linear);
    blk.fast = blk.sw_topology && std::all_of(elements.begin(), elements.end(), is_fast_eligible) &&
               FAST_PATH_ALLOWED.get();

    const bool cached = blk.cache_capacity > 0;
    std::size_t opamps = 0;
    blk.sources.clear();
    if (cached) blk.cache_opamps.clear();
    // Records OpAmp2 positions, which the region fraction needs when cached, and Isrc and Noise
    // positions as sources.
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const ElementKind kind = kind_of(elements[k]);
        if (kind == ElementKind::OpAmp2) {
            ++opamps;
            if (cached) blk.cache_opamps.push_back(k);
        }
        if (kind == ElementKind::Isrc || kind == ElementKind::Noise) blk.sources.push_back(k);
    }
    // Resizing keeps the existing region entries and zeroes any new ones.
    blk.opamp_region.resize(opamps, 0);
    blk.opamp_region_saved.resize(opamps, 0);
    blk.lists_valid = false;
    blk.regions_kept = false;
    blk.cache_filled = 0;

    if (blk.reduced) {
        ReducedForm& form = *blk.reduced;
        for (std::size_t d = 0; d < form.devices.size(); ++d) {
            Element copy = elements[form.devices[d]];
            // Device terminals are mapped to their kept-node positions, with ground staying 0.
            renumber_terminals(copy, [&](Node node) { return node == 0 ? Node{0} : form.kept_pos[node]; });
            form.system.elements[d] = std::move(copy);
        }
        // A failed condensation returns before the plan check, the pattern index and the port list
        // are rebuilt.
        if (!Block::reduce(form, blk.mna, blk.companions)) return false;
    }
    if (blk.sw_topology) check_plan(blk, scratch);
    if (cached) blk.index_pattern();
    if (resplit) blk.prepare_split();

    blk.ports.clear();
    for (const PortSpec& port_spec : lists.ports) blk.ports.push_back({port_spec.kind, port_spec.index});
    return true;
}

}  // namespace solver
