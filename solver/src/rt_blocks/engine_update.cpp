// Rebuild in place: new component values into a running engine, keeping its state.
//
// A block whose sub-network keeps its shape takes the new element values and keeps its
// solution, histories, capacitor and port currents and its LU plan (re-planned only when
// the Jacobian grew an entry outside the plan). A block whose shape changed is built anew
// from the engine's present voltages and inherits the old block's settings and counters.
#include <utility>

#include "engine_blocks.hpp"
#include "solver/rt_blocks/block_engine.hpp"
#include "solver/rt_blocks/block_refresh.hpp"
#include "solver/rt_blocks/partition.hpp"

namespace solver {

namespace {

// Refreshes a block so that it ends either wholly refreshed or (on a failed condensation) as it was.
bool refresh_block(Block& blk, const BlockLists& lists, RefreshScratch& scratch) {
    if (!blk.reduced) return refresh_block_values(blk, lists, scratch);
    Block trial = blk;
    if (!refresh_block_values(trial, lists, scratch)) return false;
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
    RefreshScratch scratch;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const BlockLists lists = block_lists(*partition, i);
        if (same_shape(blocks[i], lists) && refresh_block(blocks[i], lists, scratch)) continue;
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
