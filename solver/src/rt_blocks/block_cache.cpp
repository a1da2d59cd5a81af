// Build-time preparations of a block's fast solves: factor cache, Jacobian pattern index, conductance split.
#include "solver/rt_blocks/block.hpp"

namespace solver {
namespace {

// Packed region keys hold at most twelve five-bit codes.
constexpr std::size_t kMaxPackedOpamps = 12;

struct ListCounts {
    std::size_t forward = 0;
    std::size_t back_rows = 0;
    std::size_t upper = 0;
};

ListCounts list_counts(const FixedLu& plan) {
    ListCounts counts;
    for (const PivotRecord& pivot : plan.piv) {
        counts.forward += pivot.rows_hi - pivot.rows_lo;
        counts.upper += pivot.cks_hi - pivot.cks_lo;
    }
    counts.back_rows = plan.n;
    return counts;
}

}  // namespace

void Block::set_lu_cache_capacity(std::uint64_t capacity) {
    // While a complete cache was in use, new factorisations went into the held lists straight from
    // the workspace (or came in from a cache slot), so jm_saved no longer holds the held one and
    // the lists cannot be rebuilt from it: drop them, and the next solve factorises afresh.
    if (fast && !all_linear && cache_capacity != 0 && factor_cache.size() == cache_capacity) lists_valid = false;
    cache_capacity = capacity;
    cache_filled = 0;
    cache_next = 0;
    factor_cache.clear();
    cache_opamps.clear();
    for (std::size_t p = 0; p < mna.elements.size(); ++p) {
        if (kind_of(mna.elements[p]) == ElementKind::OpAmp2) cache_opamps.push_back(p);
    }
    if (capacity == 0) return;
    if (!ws.plan) {
        cache_capacity = 0;
        return;
    }
    const ListCounts counts = list_counts(*ws.plan);
    factor_cache.reserve(capacity);
    for (std::uint64_t slot = 0; slot < capacity; ++slot) {
        factor_cache.push_back({std::vector<std::int8_t>(opamp_region.size(), 0),
                                lu_lists_with_capacity(counts.forward, counts.back_rows, counts.upper),
                                std::vector<double>(mna.n, 0.0)});
    }
    LuLists fresh = lu_lists_with_capacity(counts.forward, counts.back_rows, counts.upper);
    if (lists_valid) ws.plan->refill_lists(jm_saved, fresh);
    lu_lists = std::move(fresh);
    if (cache_opamps.size() <= kMaxPackedOpamps) {
        cache_keys.assign(capacity, 0);
    } else {
        cache_keys.clear();
    }
    index_pattern();
}

void Block::index_pattern() {
    pattern_row_start.clear();
    pattern_cols.clear();
    if (ws.nz_positions.empty()) return;
    // The recorded positions index the workspace's own (m·m) Jacobian.
    const std::uint64_t m = ws.dx.size();
    std::size_t at = 0;
    for (std::uint64_t row = 0; row < m; ++row) {
        pattern_row_start.push_back(pattern_cols.size());
        while (at < ws.nz_positions.size() && ws.nz_positions[at] / m == row) {
            pattern_cols.push_back(static_cast<std::uint32_t>(ws.nz_positions[at] % m));
            ++at;
        }
    }
    pattern_row_start.push_back(pattern_cols.size());
}

void Block::prepare_split() {
    mna.conductance_matrix(g_dense);
    std::size_t nonzero = 0;
    for (double value : g_dense) nonzero += value != 0.0 ? 1 : 0;
    std::size_t hit = 0;
    for (std::uint64_t p : ws.nz_positions) hit += g_dense[p] != 0.0 ? 1 : 0;
    if (nonzero != hit) {
        split = false;
        return;
    }
    g_at_pattern.clear();
    for (std::uint64_t p : ws.nz_positions) g_at_pattern.push_back(g_dense[p]);
    const std::uint64_t n = mna.n;
    g_row_start.assign(1, 0);
    g_cols.clear();
    g_vals.clear();
    for (std::uint64_t row = 0; row < n; ++row) {
        for (std::uint64_t col = 0; col < n; ++col) {
            const double value = g_dense[row * n + col];
            if (value == 0.0) continue;
            g_cols.push_back(static_cast<std::uint32_t>(col));
            g_vals.push_back(value);
        }
        g_row_start.push_back(g_cols.size());
    }
    split_ready = true;
}

}  // namespace solver
