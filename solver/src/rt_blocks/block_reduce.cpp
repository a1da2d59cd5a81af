// Condensation of a block's linear network onto its device nodes, and the per-solve port transfers.
#include <cmath>
#include <utility>

#include "solver/rt_blocks/block.hpp"

namespace solver {
namespace {

// Pivot magnitudes at or below this make G_ee numerically singular.
constexpr double kPivotFloor = 1e-300;

// Stamps a two-terminal conductance into the row-major n×n matrix, where node k sits at row and
// column k-1. Node 0 is ground and has no row, so its entries are dropped. For example, a=2, b=0,
// value=0.5, n=3 adds 0.5 only to g[4], the diagonal of node 2.
void stamp_conductance(std::vector<double>& g, std::uint64_t n, std::uint64_t a, std::uint64_t b, double value) {
    const auto add = [&](std::uint64_t r, std::uint64_t c, double v) {
        if (r != 0 && c != 0) g[(r - 1) * n + (c - 1)] += v;
    };
    add(a, a, value);
    add(b, b, value);
    add(a, b, -value);
    add(b, a, -value);
}

// G of one level: R elements (companion conductances masked) plus the companions scaled.
void assemble_level(ReducedForm& form, const MnaSystem& mna, std::span<const Companion> companions, double scale) {
    const std::uint64_t n = mna.n;
    // Each level is rebuilt from zero because the companion scale differs between levels.
    std::fill(form.g_full.begin(), form.g_full.end(), 0.0);
    for (std::size_t p = 0; p < mna.elements.size(); ++p) {
        // Masked elements are the companions' own R entries. They are stamped below with the
        // level's scale, so stamping them here as well would count them twice.
        if (form.companion_mask[p] != 0) continue;
        if (const auto* r = std::get_if<R>(&mna.elements[p])) stamp_conductance(form.g_full, n, r->a, r->b, r->g);
    }
    for (const Companion& c : companions) stamp_conductance(form.g_full, n, c.a, c.b, c.g * scale);
    // Adds kGmin to the diagonal of every eliminated node before the G_ee block is copied out for
    // inversion.
    for (std::uint64_t node : form.eliminated) form.g_full[(node - 1) * n + (node - 1)] += kGmin;
}

// Gauss-Jordan with partial pivoting on [G_ee | I]; false on a pivot not above the floor (or NaN).
bool invert_in_place(std::vector<double>& aug, std::uint64_t e) {
    // Each row is 2e wide. The left half holds G_ee, and the right half starts as the identity and
    // ends as the inverse.
    const std::uint64_t w = 2 * e;
    for (std::uint64_t c = 0; c < e; ++c) {
        std::uint64_t best = c;
        double best_mag = std::abs(aug[c * w + c]);
        for (std::uint64_t r = c + 1; r < e; ++r) {
            const double mag = std::abs(aug[r * w + c]);
            if (mag > best_mag) {
                best = r;
                best_mag = mag;
            }
        }
        // Written as a negated comparison so that a NaN magnitude also fails, since every
        // comparison with NaN is false.
        if (!(best_mag > kPivotFloor)) return false;
        if (best != c) {
            // Swaps the whole augmented row, so the identity half is permuted along with G_ee.
            for (std::uint64_t j = 0; j < w; ++j) std::swap(aug[best * w + j], aug[c * w + j]);
        }
        const double pivot = aug[c * w + c];
        // Scales the pivot row so that its pivot becomes 1.
        for (std::uint64_t j = 0; j < w; ++j) aug[c * w + j] /= pivot;
        // Clears column c in every other row, above the pivot as well as below it. After the last
        // column the left half is the identity.
        for (std::uint64_t r = 0; r < e; ++r) {
            if (r == c) continue;
            const double f = aug[r * w + c];
            // A zero factor would subtract nothing, so the row is skipped.
            if (f == 0.0) continue;
            for (std::uint64_t j = 0; j < w; ++j) aug[r * w + j] -= f * aug[c * w + j];
        }
    }
    return true;
}

}  // namespace

// For each level, uses the eliminated (e) and kept (k) node sets. It stores coupling = G_ek, inv =
// G_ee⁻¹, transfer = G_ke·G_ee⁻¹ and schur = G_kk − transfer·G_ek. It returns false at the first
// level whose G_ee cannot be inverted; the levels before it are already overwritten.
bool Block::reduce(ReducedForm& form, const MnaSystem& mna, std::span<const Companion> companions) noexcept {
    const std::uint64_t n = mna.n, k = form.k, e = form.e;
    const auto g = [&](std::uint64_t r, std::uint64_t c) { return form.g_full[(r - 1) * n + (c - 1)]; };
    // Forces the next port_inputs to copy a Schur matrix into the stamp, since every level has
    // just changed.
    form.loaded_depth = kNoLoadedDepth;
    double scale = 1.0;
    for (ReducedLevel& level : form.levels) {
        assemble_level(form, mna, companions, scale);
        // The companions get scale 1 at level 0, 2 at level 1, 4 at level 2, and so on.
        scale *= 2.0;
        for (std::uint64_t i = 0; i < e; ++i) {
            for (std::uint64_t j = 0; j < e; ++j) {
                form.aug[i * 2 * e + j] = g(form.eliminated[i], form.eliminated[j]);
                form.aug[i * 2 * e + e + j] = i == j ? 1.0 : 0.0;
            }
            for (std::uint64_t j = 0; j < k; ++j) level.coupling[i * k + j] = g(form.eliminated[i], form.kept[j]);
        }
        if (!invert_in_place(form.aug, e)) return false;
        for (std::uint64_t i = 0; i < e; ++i) {
            for (std::uint64_t j = 0; j < e; ++j) level.inv[i * e + j] = form.aug[i * 2 * e + e + j];
        }
        for (std::uint64_t i = 0; i < k; ++i) {
            for (std::uint64_t j = 0; j < e; ++j) {
                double sum = 0.0;
                for (std::uint64_t l = 0; l < e; ++l) sum += g(form.kept[i], form.eliminated[l]) * level.inv[l * e + j];
                level.transfer[i * e + j] = sum;
            }
        }
        for (std::uint64_t i = 0; i < k; ++i) {
            for (std::uint64_t j = 0; j < k; ++j) {
                double sum = 0.0;
                for (std::uint64_t l = 0; l < e; ++l) sum += level.transfer[i * e + l] * level.coupling[l * k + j];
                level.schur[i * k + j] = g(form.kept[i], form.kept[j]) - sum;
            }
        }
    }
    return true;
}

void Block::port_inputs(ReducedForm& form, const MnaSystem& mna) noexcept {
    // Indexed by node number, with slot 0 for ground, so a source tied to ground writes harmlessly
    // into slot 0.
    std::fill(form.node_currents.begin(), form.node_currents.end(), 0.0);
    for (std::uint64_t p : form.source_elems) {
        const Element& element = mna.elements[p];
        double value = 0.0;
        Node a = 0, b = 0;
        if (const auto* src = std::get_if<Isrc>(&element)) {
            value = src->i, a = src->a, b = src->b;
        } else if (const auto* noise = std::get_if<Noise>(&element)) {
            value = noise->x, a = noise->a, b = noise->b;
        } else if (const auto* flicker = std::get_if<Noise1f>(&element)) {
            value = flicker->x, a = flicker->a, b = flicker->b;
        } else {
            continue;
        }
        form.node_currents[a] += value;
        form.node_currents[b] -= value;
    }
    // q holds the injected currents at the eliminated nodes, in the order of form.eliminated.
    // port_outputs reuses it later.
    for (std::uint64_t i = 0; i < form.e; ++i) form.q[i] = form.node_currents[form.eliminated[i]];
    const ReducedLevel& level = form.levels[form.depth];
    ReducedStamp& stamp = *form.system.reduced;
    // The Schur matrix is copied into the stamp only when the depth differs from the one last
    // loaded.
    if (form.loaded_depth != form.depth) {
        std::copy(level.schur.begin(), level.schur.end(), stamp.g.begin());
        form.loaded_depth = form.depth;
    }
    for (std::uint64_t i = 0; i < form.k; ++i) {
        double sum = 0.0;
        for (std::uint64_t j = 0; j < form.e; ++j) sum += level.transfer[i * form.e + j] * form.q[j];
        // The reduced right side is the kept-node injection condensed with transfer·q.
        stamp.s[i] = -form.node_currents[form.kept[i]] + sum;
    }
}

void Block::port_outputs(ReducedForm& form, std::span<double> x) noexcept {
    const ReducedLevel& level = form.levels[form.depth];
    const std::uint64_t k = form.k, e = form.e;
    // Kept nodes take their solved values directly, and x is indexed by node-1.
    for (std::uint64_t i = 0; i < k; ++i) x[form.kept[i] - 1] = form.x_kept[i];
    for (std::uint64_t i = 0; i < e; ++i) {
        double sum = 0.0;
        for (std::uint64_t j = 0; j < k; ++j) sum += level.coupling[i * k + j] * form.x_kept[j];
        // t = q − G_ek·x_kept, which is the right side left for the eliminated nodes once the kept
        // voltages are known.
        form.t[i] = form.q[i] - sum;
    }
    for (std::uint64_t i = 0; i < e; ++i) {
        double sum = 0.0;
        for (std::uint64_t j = 0; j < e; ++j) sum += level.inv[i * e + j] * form.t[j];
        // x_e = G_ee⁻¹·t recovers each eliminated node from the stored inverse of the current
        // depth.
        x[form.eliminated[i] - 1] = sum;
    }
}

}  // namespace solver
