// One sample of a block engine: ports fed, blocks solved in order, solutions copied back.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "solver/rt_blocks/block_engine.hpp"

namespace solver {
namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// A token count as a work limit: negative (or NaN) gives 0, beyond the range the largest value.
std::uint64_t truncate_to_work(double v) noexcept {
    // The negated test also catches NaN, zero and negative token counts.
    if (!(v > 0.0)) return 0;
    // This is 2^64, the first double beyond the uint64_t range. Casting it or anything larger
    // would be undefined, so the range is capped at the largest value.
    if (v >= 18446744073709551616.0) return kNoLimit;
    return static_cast<std::uint64_t>(v);
}

}  // namespace

bool BlockEngine::step_with(double a, double b, std::span<const double> extra) noexcept {
    // Phase 0 is a full sample, in which slow blocks also run. For other phases only fast blocks
    // run, and h is the fraction of the slow interval covered. For example, decim 4 and phase 3
    // give h = 0.75.
    const std::uint64_t phase = counter % decim;
    counter += 1;
    // Only solved nodes move during a step: the board's other nodes need no copy per sample.
    for (const std::uint64_t n : solved_nodes) x_prev[n] = x[n];

    double h = 1.0;
    if (phase == 0) {
        if (budget) {
            const double sum = budget_tokens + budget->refill;
            budget_tokens = std::isnan(budget->capacity) ? sum : std::min(sum, budget->capacity);
        }
        budget_work = 0;
        // Counts the block solves left in this slow period: 1 per slow block and decim per fast
        // block. For example, decim 4 with two fast blocks and one slow block gives 9.
        for (const Block& blk : blocks) budget_work += blk.slow ? 1 : decim;
    } else {
        h = static_cast<double>(phase) / static_cast<double>(decim);
    }

    bool all_ok = true;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        Block& blk = blocks[i];
        if (phase != 0 && blk.slow) continue;

        for (std::size_t k = 0; k < blk.ports.size(); ++k) {
            const auto& port = blk.ports[k];
            double v = 0.0;
            // Index 0 takes a and index 1 takes b. Index k ≥ 2 takes extra[k − 2], or 0.0 if extra
            // is too short.
            if (port.kind == kPortEngineInput) {
                if (port.index == 0) {
                    v = a;
                } else if (port.index == 1) {
                    v = b;
                } else if (port.index - 2 < extra.size()) {
                    v = extra[port.index - 2];
                }
            } else {
                const std::uint64_t n = port.index;
                const auto& owner = node_owner[n];
                // A node owned by a later block has not been solved yet in this sample, so with
                // predict on it is extrapolated. A slow node moves linearly by h along its last
                // slow step. A fast node uses 2·x_prev − x_prev2; for example, 1.0 and 0.8 give
                // 1.2. Otherwise the present x is used.
                if (predict && owner && *owner > i) {
                    v = node_slow[n] == 1 ? x_slow[n] + (x_slow[n] - x_slow_prev[n]) * h
                                          : 2.0 * x_prev[n] - x_prev2[n];
                } else {
                    v = x[n];
                }
            }
            blk.port_values[k] = v;
        }

        std::uint64_t limit = kNoLimit;
        if (budget) {
            const double tokens = budget_tokens;
            const double capacity = budget->capacity;
            // While the bucket is at least half full, a block may use every token. Below half, a
            // held block skips its solve entirely. Any other block gets min(tokens, 3·tokens /
            // remaining work); for example, 10 tokens and 6 solves left give a limit of 5.
            if (tokens >= capacity * 0.5) {
                limit = truncate_to_work(tokens);
            } else if (blk.held) {
                blk.held_steps += 1;
                blk.last_change = std::numeric_limits<double>::infinity();
                if (budget_work > 0) budget_work -= 1;
                continue;
            } else {
                const double share = 3.0 * tokens / static_cast<double>(std::max<std::uint64_t>(budget_work, 1));
                limit = truncate_to_work(std::max(std::min(tokens, share), 0.0));
            }
        }

        // A block has a handful of ports: one pass shifts them, cheaper than two library copies.
        for (std::size_t k = 0; k < blk.port_values.size(); ++k) {
            blk.port_before[k] = blk.port_now[k];
            blk.port_now[k] = blk.port_values[k];
        }
        blk.interpolate_sources(1.0);

        bool converged = false;
        std::uint64_t work = 0;
        if (timing) {
            const auto t0 = std::chrono::steady_clock::now();
            const auto result = blk.step(limit);
            const auto elapsed = std::chrono::steady_clock::now() - t0;
            blk.step_nanos += static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
            converged = result.converged;
            work = result.work;
        } else {
            const auto result = blk.step(limit);
            converged = result.converged;
            work = result.work;
        }

        // Tokens can go below zero when one solve's work exceeds them. The next refill then starts
        // from that deficit.
        budget_tokens -= static_cast<double>(work);
        if (budget_work > 0) budget_work -= 1;

        // Only owned nodes are written back, from the 1-based local solution.
        for (const auto& [global, local] : blk.owned_nodes) x[global] = blk.x[local - 1];
        // A held block that was skipped never reaches this line, so it does not clear all_ok.
        all_ok = all_ok && converged;
    }

    // The slow history shifts only at phase 0, after the slow blocks have produced their new
    // values.
    if (phase == 0) {
        for (const std::uint64_t n : slow_nodes) {
            x_slow_prev[n] = x_slow[n];
            x_slow[n] = x[n];
        }
    }
    // This runs after all blocks have been solved. Predictions within a sample therefore see the
    // two previous samples, not a mix of old and new values.
    for (const std::uint64_t n : solved_nodes) x_prev2[n] = x_prev[n];
    return all_ok;
}

// Each block's states go back to its own DC solution, and each companion's current is set to g
// times its DC voltage difference, with node 0 as ground. Nodes owned by no block keep their
// present x. counter returns to 0, so the next step is a phase-0 sample.
void BlockEngine::reset_to_operating_point() noexcept {
    for (Block& blk : blocks) {
        std::copy(blk.x_dc.begin(), blk.x_dc.end(), blk.x.begin());
        std::copy(blk.x_dc.begin(), blk.x_dc.end(), blk.x_prev.begin());
        std::copy(blk.x_dc.begin(), blk.x_dc.end(), blk.x_start.begin());
        blk.last_change = std::numeric_limits<double>::infinity();
        auto v = [&](std::uint64_t node) { return node == 0 ? 0.0 : blk.x_dc[node - 1]; };
        for (Companion& c : blk.companions) c.i = c.g * (v(c.a) - v(c.b));
        if (blk.reduced) {
            blk.reduced->depth = 0;
            blk.reduced->load_kept(blk.x_dc);
        }
        for (const auto& [global, local] : blk.owned_nodes) x[global] = blk.x_dc[local - 1];
    }
    std::copy(x.begin(), x.end(), x_prev.begin());
    std::copy(x.begin(), x.end(), x_prev2.begin());
    std::copy(x.begin(), x.end(), x_slow.begin());
    std::copy(x.begin(), x.end(), x_slow_prev.begin());
    counter = 0;
}

bool BlockEngine::is_finite() const noexcept {
    return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

std::optional<std::uint64_t> BlockEngine::node_index(std::string_view name) const {
    if (node_names.empty()) return std::nullopt;
    const auto it = node_names.find(std::string(name));
    if (it == node_names.end()) return std::nullopt;
    return it->second;
}

double BlockEngine::node_value(std::string_view name) const {
    const auto k = node_index(name);
    // An unknown name, or an index past x, gives 0.0.
    return k && *k < x.size() ? x[*k] : 0.0;
}

// A node owned by no block is left unchanged. Each companion's current keeps following g times its
// voltage difference. For example, g = 2 and dv = 0.1 add 0.2 when the node is terminal a and
// subtract 0.2 when it is terminal b.
void BlockEngine::perturb_node(std::uint64_t node, double dv) noexcept {
    if (node >= node_owner.size() || !node_owner[node]) return;
    Block& blk = blocks[*node_owner[node]];
    const auto owned = std::find_if(blk.owned_nodes.begin(), blk.owned_nodes.end(),
                                    [&](const OwnedNode& o) { return o.global == node; });
    if (owned == blk.owned_nodes.end()) return;
    const std::uint64_t l = owned->local;
    blk.x[l - 1] += dv;
    blk.x_prev[l - 1] += dv;
    blk.x_start[l - 1] += dv;
    for (Companion& c : blk.companions) {
        if (c.a == l) c.i += c.g * dv;
        if (c.b == l) c.i -= c.g * dv;
    }
    blk.last_change = std::numeric_limits<double>::infinity();
    if (blk.reduced) blk.reduced->load_kept(blk.x);
    // All five engine histories shift by the same amount, so the next prediction sees no
    // artificial jump.
    for (auto* v : {&x, &x_prev, &x_prev2, &x_slow, &x_slow_prev}) (*v)[node] += dv;
}

void BlockEngine::set_lu_cache_capacity(std::uint64_t capacity) {
    for (Block& blk : blocks) blk.set_lu_cache_capacity(capacity);
}

// A NaN or negative refill counts as 0, and a NaN capacity takes the refill's value. Capacity is
// at least max(refill, 1); for example, refill 5 and capacity 2 give capacity 5. The bucket starts
// full.
void BlockEngine::set_budget(std::optional<IterationBudget> b) noexcept {
    if (!b) {
        budget.reset();
        budget_tokens = 0.0;
        return;
    }
    const double refill = std::isnan(b->refill) ? 0.0 : std::max(b->refill, 0.0);
    const double cap_arg = std::isnan(b->capacity) ? refill : b->capacity;
    const double capacity = std::max({cap_arg, refill, 1.0});
    budget = IterationBudget{refill, capacity};
    budget_tokens = capacity;
}

}  // namespace solver
