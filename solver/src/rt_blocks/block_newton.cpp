// One linearised Newton solve of a block, preferring a held or cached list factorisation to a new one.
//
// Order of preference:
//   1. the held list factorisation, when the block is linear or every two-stage op-amp is still in
//      the piece of its law it was in when that factorisation was made;
//   2. a cached factorisation made earlier for the present region pattern (swapped in, not copied);
//   3. evaluate, factor with the block's fixed plan, and keep the result in list form.
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "solver/mna/contract.hpp"
#include "solver/rt_blocks/block.hpp"
#include "solver/rt_blocks/device_checks.hpp"
#include "solver/rt_blocks/element_roles.hpp"
#include "solver/rt_blocks/region_key.hpp"

namespace solver {
namespace {

// The present current of a block source element: an Isrc's value, a Noise element's sample.
double source_current(const Element& element) noexcept {
    if (const auto* s = std::get_if<Isrc>(&element)) return s->i;
    if (const auto* nz = std::get_if<Noise>(&element)) return nz->x;
    return 0.0;
}

// Node pair of a source element (Isrc or Noise): its current enters a and leaves b.
std::pair<Node, Node> source_nodes(const Element& element) noexcept {
    if (const auto* s = std::get_if<Isrc>(&element)) return {s->a, s->b};
    if (const auto* nz = std::get_if<Noise>(&element)) return {nz->a, nz->b};
    return {0, 0};
}

// residual[a − 1] += sign·I and residual[b − 1] −= sign·I for every source, ground rows skipped.
void add_source_currents(const Block& b, std::span<double> residual, double sign) noexcept {
    for (const std::uint64_t pos : b.sources) {
        const Element& e = b.mna.elements[pos];
        const double current = sign * source_current(e);
        const auto [na, nb] = source_nodes(e);
        if (na != 0) residual[na - 1] += current;
        if (nb != 0) residual[nb - 1] -= current;
    }
}

// The two-stage op-amps in pattern order: cache order with a cache, element order without.
template <typename Visit>
void for_each_opamp2(const Block& b, Visit&& visit) {
    if (b.cache_capacity != 0) {
        for (const std::uint64_t pos : b.cache_opamps) visit(b.mna.elements[pos]);
        return;
    }
    for (const Element& e : b.mna.elements) {
        if (kind_of(e) == ElementKind::OpAmp2) visit(e);
    }
}

// The region code of a pattern element (an OpAmp2 in every block the build makes; 0 otherwise).
std::int8_t region_code(const Element& e, std::span<const double> x) noexcept {
    const auto* op = std::get_if<OpAmp2>(&e);
    return op != nullptr ? opamp2_region_code(*op, x) : std::int8_t{0};
}

// opamp_region := the region pattern at the local solution x.
void read_region_pattern(Block& b, std::span<const double> x) {
    std::size_t j = 0;
    for_each_opamp2(b, [&](const Element& e) {
        if (j >= b.opamp_region.size()) contract_violation("Block::newton: more op-amps than region codes");
        b.opamp_region[j++] = region_code(e, x);
    });
    if (j != b.opamp_region.size()) contract_violation("Block::newton: fewer op-amps than region codes");
}

bool packed_keys(const Block& b) noexcept {
    return b.opamp_region.size() <= kMaxPackedRegions && b.cache_keys.size() == b.cache_capacity &&
           b.cache_capacity != 0;
}

// Byte by byte in every case: region codes lie in −7 … 7, where two patterns of one length have
// equal packed keys exactly when their bytes are equal, and the bytes need no packing.
bool same_pattern_as_held(const Block& b) noexcept {
    const std::size_t m = b.opamp_region.size();
    if (b.opamp_region_saved.size() != m) return false;
    const std::int8_t* now = b.opamp_region.data();
    const std::int8_t* held = b.opamp_region_saved.data();
    for (std::size_t j = 0; j < m; ++j) {
        if (now[j] != held[j]) return false;
    }
    return true;
}

// Exchanges a cache slot with the held factorisation (buffers change owner, no value is copied).
void swap_with_held(Block& b, std::size_t slot) noexcept {
    FactorCacheEntry& entry = b.factor_cache[slot];
    std::swap(entry.key, b.opamp_region_saved);
    std::swap(entry.lists, b.lu_lists);
    std::swap(entry.rhs_base, b.rhs_base);
    if (packed_keys(b)) b.cache_keys[slot] = pack_region_key(entry.key);
}

// First filled slot whose pattern equals the present one.
std::optional<std::size_t> find_in_cache(const Block& b) noexcept {
    const std::size_t filled = std::min<std::size_t>(b.cache_filled, b.factor_cache.size());
    if (packed_keys(b)) {
        const std::uint64_t key = pack_region_key(b.opamp_region);
        for (std::size_t s = 0; s < filled; ++s) {
            if (b.cache_keys[s] == key) return s;
        }
        return std::nullopt;
    }
    for (std::size_t s = 0; s < filled; ++s) {
        if (b.factor_cache[s].key == b.opamp_region) return s;
    }
    return std::nullopt;
}

// dx[q[i]] := f[p[i]] − base[q[i]] over the plan's orders (base = nothing: plain copy).
void step_from_f(NewtonWorkspace& ws, std::size_t count, std::span<const double> base) noexcept {
    const FixedLu& plan = *ws.plan;
    if (count == plan.n) {
        // A plan orders rows and columns alike (p = q, a permutation of 0 … n − 1), so over all
        // n entries the reordering is the identity: a straight pass, no indirection.
        double* dx = ws.dx.data();
        const double* f = ws.f.data();
        if (base.empty()) {
            for (std::size_t i = 0; i < count; ++i) dx[i] = f[i];
        } else {
            for (std::size_t i = 0; i < count; ++i) dx[i] = f[i] - base[i];
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t q = plan.q[i];
        ws.dx[q] = ws.f[plan.p[i]] - (base.empty() ? 0.0 : base[q]);
    }
}

bool regions_unchanged_after_step(const Block& b) {
    // The voltages at x + dx, each summed where an op-amp reads it (as a whole new iterate would hold it).
    const double* x = b.x.data();
    const double* dx = b.ws.dx.data();
    const auto next = [x, dx](Node node) { return node == 0 ? 0.0 : x[node - 1] + dx[node - 1]; };
    std::size_t j = 0;
    bool same = true;
    const bool stop_early = b.cache_capacity != 0;
    for_each_opamp2(b, [&](const Element& e) {
        if (!same && stop_early) return;
        const auto* op = std::get_if<OpAmp2>(&e);
        const std::int8_t code = op != nullptr ? opamp2_region_code_with(*op, next) : std::int8_t{0};
        if (code != b.opamp_region_saved[j]) same = false;
        ++j;
    });
    return same;
}

// Solves with the held list factorisation: the linearised residual J·x' + rhs_base + s = 0 at the
// present source currents s gives the new iterate x', and dx = x' − x.
bool list_solve(Block& b) {
    NewtonWorkspace& ws = b.ws;
    if (!ws.plan) return false;
    const std::size_t n = b.mna.n;
    // f := −(rhs_base − s), formed as −rhs_base + s: negation is exact, so the sums round alike.
    double* f = ws.f.data();
    const double* base = b.rhs_base.data();
    for (std::size_t i = 0; i < n; ++i) f[i] = -base[i];
    add_source_currents(b, ws.f, 1.0);
    // The forward entries row by row: a row's updates are gathered in a register, in the
    // elimination's order, so the result is that of the entry-by-entry forward step.
    const LuLower* l = b.lu_lists.l_by_row.data();
    const LuLower* const l_end = l + b.lu_lists.l_by_row.size();
    while (l != l_end) {
        const std::uint32_t row = l->row;
        double acc = f[row];
        do {
            acc -= l->mult * f[l->col];
            ++l;
        } while (l != l_end && l->row == row);
        f[row] = acc;
    }
    for (const LuUpperRow& row : b.lu_lists.u_rows) {
        double s = f[row.pivot];
        for (std::uint32_t k = row.lo; k < row.hi; ++k) s -= b.lu_lists.u_entries[k].value * f[b.lu_lists.u_entries[k].col];
        f[row.pivot] = row.inv_diag * s;
    }
    step_from_f(ws, n, b.x);
    b.list_solves += 1;
    b.regions_kept = b.all_linear || regions_unchanged_after_step(b);
    return true;
}

// rhs_base := f − J·x with the source currents taken out (f and J as evaluated at x).
void compute_rhs_base(Block& b, bool cache_complete) {
    const NewtonWorkspace& ws = b.ws;
    const std::size_t n = b.mna.n;
    const bool sparse = cache_complete && b.pattern_row_start.size() == n + 1 && ws.dense_fallbacks == 0;
    const auto dense_row = [&](std::size_t i) {
        double r = ws.f[i];
        for (std::size_t c = 0; c < n; ++c) r -= ws.jm[i * n + c] * b.x[c];
        return r;
    };
    for (std::size_t i = 0; i < n; ++i) {
        double r;
        if (sparse) {
            r = ws.f[i];
            for (std::uint64_t k = b.pattern_row_start[i]; k < b.pattern_row_start[i + 1]; ++k) {
                const std::uint32_t c = b.pattern_cols[k];
                r -= ws.jm[i * n + c] * b.x[c];
            }
            if (r == 0.0) r = dense_row(i);
        } else {
            r = dense_row(i);
        }
        b.rhs_base[i] = r;
    }
    add_source_currents(b, b.rhs_base, 1.0);
}

bool jacobian_reusable(const Block& b) noexcept {
    if (!b.reuse || b.fast || !b.reuse_ready || b.reuse_run >= b.reuse_max) return false;
    if (b.x_ref.size() != b.x.size()) return false;
    return std::all_of(b.nonlinear.begin(), b.nonlinear.end(), [&b](std::uint64_t pos) {
        return reuse_accepts(b.mna.elements[pos], b.x, b.x_ref, b.reuse_tol);
    });
}

// The prepared conductance matrix still describes the resistors: it is prepared, and the companions
// carry their full-step conductance (sub-steps scale every companion alike, so the first tells).
bool split_usable(const Block& b) noexcept {
    if (!b.split || !b.split_ready || b.fast) return false;
    if (b.g_at_pattern.size() != b.ws.nz_positions.size() || b.g_row_start.size() != b.mna.n + 1) return false;
    if (b.companions.empty()) return true;
    const Companion& first = b.companions.front();
    const auto* r = std::get_if<R>(&b.mna.elements[first.isrc - 1]);
    return r != nullptr && r->g == first.g;
}

// Jacobian and residual with the resistors (and gmin) taken from the prepared matrix: its values
// overwrite the recorded positions (clearing the rest of them), its rows give the residual's
// linear part, and every other element adds its stamp.
void eval_split(Block& b) {
    NewtonWorkspace& ws = b.ws;
    const std::size_t count = ws.nz_positions.size();
    for (std::size_t i = 0; i < count; ++i) ws.jm[ws.nz_positions[i]] = b.g_at_pattern[i];
    const std::size_t n = b.mna.n;
    for (std::size_t r = 0; r < n; ++r) {
        double acc = 0.0;
        for (std::uint64_t k = b.g_row_start[r]; k < b.g_row_start[r + 1]; ++k) acc += b.g_vals[k] * b.x[b.g_cols[k]];
        ws.f[r] = acc;
    }
    eval_mna_devices(b.mna, b.x, 1.0, ws.jm, ws.f);
}

bool newton_reduced(Block& b, bool count) {
    ReducedForm& form = *b.reduced;
    NewtonWorkspace& ws = b.ws;
    b.regions_kept = false;
    form.load_kept(b.x);
    Block::port_inputs(form, b.mna);
    if (count) {
        ws.iterations += 1;
        ws.work += 2;
    }
    eval_mna_sparse(form.system, form.x_kept, 1.0, ws.jm, ws.f, ws.nz_positions);
    for (double& v : ws.f) v = -v;
    if (!ws.plan || !ws.plan->solve(ws.jm, ws.f)) return false;
    step_from_f(ws, form.k, {});
    return true;
}

}  // namespace

bool Block::newton(bool count) {
    seed_ready = false;
    if (reduced) return newton_reduced(*this, count);
    regions_kept = false;
    bool counted = false;
    const auto count_once = [&] {
        if (count && !counted) {
            ws.iterations += 1;
            ws.work += 2;
        }
        counted = true;
    };

    if (fast && all_linear) {
        count_once();
        if (lists_valid) return list_solve(*this);
    } else if (fast) {
        read_region_pattern(*this, x);
        if (lists_valid && same_pattern_as_held(*this)) {
            count_once();
            return list_solve(*this);
        }
        if (cache_capacity != 0 && lists_valid) {
            if (const auto slot = find_in_cache(*this)) {
                swap_with_held(*this, *slot);
                cache_hits += 1;
                count_once();
                return list_solve(*this);
            }
        }
    }

    // A new factorisation.
    count_once();
    const bool cache_complete = fast && !all_linear && cache_capacity != 0 && factor_cache.size() == cache_capacity;
    if (cache_complete && lists_valid) {
        std::size_t slot;
        if (cache_filled < cache_capacity) {
            slot = cache_filled++;
        } else {
            slot = cache_next;
            cache_next = (cache_next + 1) % cache_capacity;
        }
        swap_with_held(*this, slot);
    }
    if (split && !split_ready && !fast && !ws.nz_positions.empty()) prepare_split();
    const bool reuse_granted = jacobian_reusable(*this);

    bool seedable = false;
    if (split_usable(*this)) {
        eval_split(*this);
    } else {
        eval_mna_sparse(mna, x, 1.0, ws.jm, ws.f, ws.nz_positions);
        seedable = !fast && !reuse_granted;
    }
    if (fast) compute_rhs_base(*this, cache_complete);
    double phi0 = 0.0;
    for (double& v : ws.f) {
        phi0 += v * v;
        v = -v;
    }
    if (!ws.plan) return false;
    const FixedLu& plan = *ws.plan;
    const std::size_t n = mna.n;

    if (reuse_granted) {
        plan.resolve(jm_saved, ws.f);
        reuse_run += 1;
        reuse_count += 1;
    } else {
        if (!plan.solve(ws.jm, ws.f)) {
            lists_valid = false;
            reuse_ready = false;
            return false;
        }
        if (seedable && !reuse) {
            seed_ready = true;
            seed_phi0 = phi0;
        }
        if (reuse && !fast) {
            std::swap(ws.jm, jm_saved);
            x_ref = x;
            reuse_ready = true;
            reuse_run = 0;
        }
        if (fast) {
            fast_refactors += 1;
            if (cache_complete) {
                plan.refill_lists(ws.jm, lu_lists);
            } else {
                std::copy(ws.jm.begin(), ws.jm.end(), jm_saved.begin());
                lu_lists = plan.extract_lists(jm_saved);
            }
            std::copy(opamp_region.begin(), opamp_region.end(), opamp_region_saved.begin());
            lists_valid = std::all_of(rhs_base.begin(), rhs_base.end(), [](double v) { return std::isfinite(v); });
        }
    }
    step_from_f(ws, n, {});
    return true;
}

}  // namespace solver
