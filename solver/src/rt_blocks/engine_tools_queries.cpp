// Read-only queries of a block engine: flags, per-block records and counter totals.
#include <algorithm>
#include <cmath>

#include "solver/rt_blocks/block_engine.hpp"

namespace solver {
namespace {

// Wrapping sum of one per-block counter.
template <typename Counter>
std::uint64_t sum_over(const std::vector<Block>& blocks, Counter&& counter) noexcept {
    // Unsigned addition wraps modulo 2^64 rather than overflowing.
    std::uint64_t total = 0;
    for (const Block& blk : blocks) total += counter(blk);
    return total;
}

// Calls make on each block in engine order, so result k belongs to blocks[k].
template <typename Item, typename Make>
std::vector<Item> per_block(const std::vector<Block>& blocks, Make&& make) {
    std::vector<Item> out;
    out.reserve(blocks.size());
    for (const Block& blk : blocks) out.push_back(make(blk));
    return out;
}

}  // namespace

bool BlockEngine::all_linear() const noexcept {
    // An engine with no blocks counts as all linear.
    return std::all_of(blocks.begin(), blocks.end(), [](const Block& blk) { return blk.all_linear; });
}

bool BlockEngine::njfet_gate_drain() const noexcept {
    // Only the first block is read; an engine without blocks answers false.
    return !blocks.empty() && blocks.front().mna.njfet_gate_drain;
}

double BlockEngine::max_last_change() const noexcept {
    // NaN changes are skipped and the result never drops below 0.0, and no blocks gives 0.0. A
    // block whose last_change is infinity, as set_noise leaves it, makes the result infinity.
    double largest = 0.0;
    for (const Block& blk : blocks) {
        if (!std::isnan(blk.last_change)) largest = std::max(largest, blk.last_change);
    }
    return largest;
}

std::vector<std::uint64_t> BlockEngine::reuse_counts() const {
    return per_block<std::uint64_t>(blocks, [](const Block& blk) { return blk.reuse_count; });
}

std::vector<std::uint64_t> BlockEngine::list_solve_counts() const {
    return per_block<std::uint64_t>(blocks, [](const Block& blk) { return blk.list_solves; });
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> BlockEngine::reduced_sizes() const {
    return per_block<std::pair<std::uint64_t, std::uint64_t>>(blocks, [](const Block& blk) {
        // A condensed block reports its reduced pair (k, e); any other block reports its full node
        // count with 0 as the second member.
        return blk.reduced ? std::pair{blk.reduced->k, blk.reduced->e} : std::pair{blk.mna.n, std::uint64_t{0}};
    });
}

std::vector<BlockSummary> BlockEngine::block_summaries() const {
    return per_block<BlockSummary>(blocks, [](const Block& blk) {
        const auto& elements = blk.mna.elements;
        // Only OpAmp2 elements are counted; plain OpAmp elements are not.
        const auto opamps = std::count_if(elements.begin(), elements.end(), [](const Element& element) {
            return kind_of(element) == ElementKind::OpAmp2;
        });
        return BlockSummary{
            .name = std::string(blk.name),
            .n = blk.mna.n,
            .capacitors = blk.companions.size(),
            .sources = blk.sources.size(),
            .opamp2 = static_cast<std::uint64_t>(opamps),
            .list_solves = blk.list_solves,
            .fast_refactors = blk.fast_refactors,
            .all_linear = blk.all_linear,
            .fast = blk.fast,
            .iterations = blk.ws.iterations,
        };
    });
}

std::vector<BlockStats> BlockEngine::block_stats() const {
    return per_block<BlockStats>(blocks, [](const Block& blk) {
        const std::uint64_t owned = blk.owned_nodes.size();
        return BlockStats{
            .name = std::string(blk.name),
            .owned = owned,
            .external = blk.mna.n - owned,
            .elements = blk.mna.elements.size(),
            .iterations = blk.ws.iterations,
            .fallbacks = blk.fallbacks,
            .failures = blk.failures,
            .all_linear = blk.all_linear,
            .quiet_steps = blk.quiet_steps,
        };
    });
}

std::vector<BlockTiming> BlockEngine::block_timings() const {
    return per_block<BlockTiming>(blocks, [](const Block& blk) {
        return BlockTiming{
            .name = blk.name,
            .seconds = static_cast<double>(blk.step_nanos) * 1e-9,
            .owned = blk.owned_nodes.size(),
        };
    });
}

std::vector<SplitStatus> BlockEngine::split_status() const {
    return per_block<SplitStatus>(blocks, [](const Block& blk) {
        return SplitStatus{
            .name = std::string(blk.name),
            .active = blk.split && blk.split_ready,
            .nonzeros = blk.g_vals.size(),
        };
    });
}

std::uint64_t BlockEngine::total_steps() const noexcept {
    // Each total sums one block counter with wrapping addition. The counter read can differ from
    // the method's name: this one reads fast_steps, and total_fast_solves reads fast_refactors.
    return sum_over(blocks, [](const Block& blk) { return blk.fast_steps; });
}

std::uint64_t BlockEngine::total_near_accepts() const noexcept {
    return sum_over(blocks, [](const Block& blk) { return blk.near_accepts; });
}

std::uint64_t BlockEngine::total_held_steps() const noexcept {
    return sum_over(blocks, [](const Block& blk) { return blk.held_steps; });
}

std::uint64_t BlockEngine::total_failures() const noexcept {
    return sum_over(blocks, [](const Block& blk) { return blk.failures; });
}

std::uint64_t BlockEngine::total_fallbacks() const noexcept {
    return sum_over(blocks, [](const Block& blk) { return blk.fallbacks; });
}

std::uint64_t BlockEngine::total_fast_solves() const noexcept {
    return sum_over(blocks, [](const Block& blk) { return blk.fast_refactors; });
}

// The blocks keep no miss count: this sums their factor-cache hits.
std::uint64_t BlockEngine::total_cache_misses() const noexcept {
    return sum_over(blocks, [](const Block& blk) { return blk.cache_hits; });
}

std::uint64_t BlockEngine::total_factorizations() const noexcept {
    // Sums ws.iterations, the same counter that block_stats and block_summaries report as
    // iterations.
    return sum_over(blocks, [](const Block& blk) { return blk.ws.iterations; });
}

std::uint64_t BlockEngine::total_work() const noexcept {
    return sum_over(blocks, [](const Block& blk) { return blk.ws.work; });
}

std::uint64_t BlockEngine::capacitor_count() const noexcept {
    // The total companion count, which is also the least span length that companion_currents and
    // set_companion_currents accept.
    return sum_over(blocks, [](const Block& blk) { return static_cast<std::uint64_t>(blk.companions.size()); });
}

}  // namespace solver
