// Planning a fixed-order sparse LU: the order, the trial elimination and the symbolic structure.
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "solver/mna/contract.hpp"
#include "solver/mna/fixed_lu.hpp"
#include "solver/mna/kernel_registry.hpp"

namespace solver {
namespace {

// Shared pivot threshold for both trial orders.
constexpr double kTrialPivotMin = 1e-18;

// n×n bit matrix in 64-bit words, one row after another.
class BitRows {
public:
    // words_ is ceil(n/64). Example: n = 70 gives 2 words per row and 140 words in all.
    explicit BitRows(std::size_t n) : words_((n + 63) / 64), bits_(n * words_, 0) {}
    bool test(std::size_t r, std::size_t c) const noexcept { return (bits_[r * words_ + c / 64] >> (c % 64)) & 1U; }
    void set(std::size_t r, std::size_t c) noexcept { bits_[r * words_ + c / 64] |= std::uint64_t{1} << (c % 64); }
    void clear(std::size_t r, std::size_t c) noexcept {
        bits_[r * words_ + c / 64] &= ~(std::uint64_t{1} << (c % 64));
    }
    const std::uint64_t* data(std::size_t r) const noexcept { return &bits_[r * words_]; }
    std::vector<std::uint64_t> row(std::size_t r) const {
        return {bits_.begin() + static_cast<std::ptrdiff_t>(r * words_),
                bits_.begin() + static_cast<std::ptrdiff_t>((r + 1) * words_)};
    }
    void or_into(std::size_t r, const std::vector<std::uint64_t>& other) noexcept {
        for (std::size_t w = 0; w < words_; ++w) bits_[r * words_ + w] |= other[w];
    }

private:
    std::size_t words_;
    std::vector<std::uint64_t> bits_;
};

// Exactly 0.0 (either sign) is structurally absent; NaN counts as present.
bool present(double v) noexcept { return v != 0.0; }

// Greedy minimum degree on the symmetrized pattern. Each step takes the alive node with the fewest
// alive neighbours and then joins those neighbours into a clique. The result is a permutation used
// for both rows and columns.
std::vector<std::uint64_t> minimum_degree_order(std::span<const double> jm, std::size_t n) {
    BitRows adj(n);
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
            // An edge exists if either (r, c) or (c, r) is present, which makes the graph
            // symmetric. The diagonal is excluded.
            if (r != c && (present(jm[r * n + c]) || present(jm[c * n + r]))) adj.set(r, c);
        }
    }
    // Degrees count only nodes still alive; an eliminated node's own row is left as it is.
    const std::size_t words = (n + 63) / 64;
    std::vector<std::uint64_t> alive(words, 0);
    for (std::size_t v = 0; v < n; ++v) alive[v / 64] |= std::uint64_t{1} << (v % 64);
    std::vector<std::uint64_t> order;
    order.reserve(n);
    std::vector<std::uint64_t> neighbours(words);
    for (std::size_t step = 0; step < n; ++step) {
        std::size_t best = n;
        std::size_t best_degree = std::numeric_limits<std::size_t>::max();
        for (std::size_t v = 0; v < n; ++v) {
            if (!((alive[v / 64] >> (v % 64)) & 1U)) continue;
            const std::uint64_t* row = adj.data(v);
            std::size_t degree = 0;
            for (std::size_t w = 0; w < words; ++w) degree += static_cast<std::size_t>(std::popcount(row[w] & alive[w]));
            if (degree < best_degree) {  // strictly smaller: the lowest index wins a tie
                best = v;
                best_degree = degree;
            }
        }
        order.push_back(best);
        alive[best / 64] &= ~(std::uint64_t{1} << (best % 64));
        // Fill: the remaining neighbours of the eliminated node become pairwise adjacent.
        const std::uint64_t* best_row = adj.data(best);
        for (std::size_t w = 0; w < words; ++w) neighbours[w] = best_row[w] & alive[w];
        for (std::size_t v = 0; v < n; ++v) {
            if ((neighbours[v / 64] >> (v % 64)) & 1U) {
                // or_into also adds v's own bit, which clear removes again.
                adj.or_into(v, neighbours);
                adj.clear(v, v);
            }
        }
    }
    return order;
}

// Row sequence of Gaussian elimination with partial pivoting; absent when a column has no usable pivot.
std::optional<std::vector<std::uint64_t>> partial_pivoting_order(std::span<const double> jm, std::size_t n) {
    // Works on a copy and permutes the index sequence seq, not the rows themselves.
    std::vector<double> a(jm.begin(), jm.begin() + static_cast<std::ptrdiff_t>(n * n));
    std::vector<std::uint64_t> seq(n);
    for (std::size_t i = 0; i < n; ++i) seq[i] = i;
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t best = k;
        // Starting at −1.0 lets any non-NaN entry, even 0, become the candidate. The threshold
        // check below then rejects it.
        double best_mag = -1.0;
        for (std::size_t r = k; r < n; ++r) {
            const double mag = std::fabs(a[seq[r] * n + k]);
            if (mag > best_mag) {  // first maximum wins; NaN never wins
                best = r;
                best_mag = mag;
            }
        }
        if (!(best_mag >= kTrialPivotMin)) return std::nullopt;
        std::swap(seq[k], seq[best]);
        const double* pivot_row = &a[seq[k] * n];
        const double pivot = pivot_row[k];
        for (std::size_t r = k + 1; r < n; ++r) {
            double* row = &a[seq[r] * n];
            const double m = row[k] / pivot;
            if (m == 0.0) continue;
            for (std::size_t c = k; c < n; ++c) row[c] -= m * pivot_row[c];
        }
    }
    return seq;
}

// Smallest pivot magnitude of an elimination in the given order; absent when one is below 1e-18.
std::optional<double> trial_elimination(std::span<const double> jm, std::size_t n,
                                        const std::vector<std::uint64_t>& order) {
    // Eliminates a copy with a symmetric permutation, row order and column order both equal to
    // order.
    std::vector<double> a(jm.begin(), jm.begin() + static_cast<std::ptrdiff_t>(n * n));
    const auto& p = order;
    const auto& q = order;
    double smallest = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < n; ++k) {
        const double pivot = a[p[k] * n + q[k]];
        const double mag = std::fabs(pivot);
        if (mag < kTrialPivotMin) return std::nullopt;  // a NaN pivot passes
        if (mag < smallest) smallest = mag;             // and is ignored here
        for (std::size_t i = k + 1; i < n; ++i) {
            const double m = a[p[i] * n + q[k]] / pivot;
            if (m == 0.0) continue;
            for (std::size_t l = k; l < n; ++l) a[p[i] * n + q[l]] -= m * a[p[k] * n + q[l]];
        }
    }
    return smallest;
}

// Every stored 32-bit position must index into the n·n matrix or the n-vector.
void check_ranges(const FixedLu& lu) {
    const auto n = static_cast<std::uint32_t>(lu.n);
    const auto nn = static_cast<std::uint32_t>(lu.n * lu.n);
    for (const auto& pr : lu.piv) {
        if (pr.diag >= nn || pr.pin >= nn || pr.pi >= n) contract_violation("FixedLu: pivot record out of range");
    }
    for (const auto& t : lu.rows) {
        if (t.pj >= n || t.mi >= nn || t.pjn >= nn) contract_violation("FixedLu: row triplet out of range");
    }
    for (std::size_t i = 0; i < lu.cks.size(); ++i) {
        if (lu.cks[i] >= n || lu.pks[i] >= n) contract_violation("FixedLu: column list out of range");
    }
}

}  // namespace

// Tries minimum degree first. If its trial elimination meets a tiny pivot, the partial-pivoting
// row sequence is planned instead. nullopt means both attempts failed.
std::optional<FixedLu> FixedLu::create(std::span<const double> jm, std::size_t n) {
    if (jm.size() < n * n) contract_violation("FixedLu::create: jm shorter than n·n");
    if (auto lu = plan(jm, n, minimum_degree_order(jm, n))) return lu;
    auto seq = partial_pivoting_order(jm, n);
    if (!seq) return std::nullopt;
    return plan(jm, n, std::move(*seq));
}

std::optional<FixedLu> FixedLu::plan(std::span<const double> jm, std::size_t n, std::vector<std::uint64_t> order) {
    // 65535² = 4294836225, which is below 2³², so every position fits in 32 bits.
    if (n > 65535) contract_violation("FixedLu::plan: n·n does not fit 32-bit positions");
    if (jm.size() < n * n) contract_violation("FixedLu::plan: jm shorter than n·n");
    if (order.size() < n) contract_violation("FixedLu::plan: order shorter than n");
    // Entries beyond n are dropped. The check below then requires the rest to be a permutation of
    // 0..n−1.
    order.resize(n);
    {
        std::vector<bool> seen(n, false);
        for (auto k : order) {
            if (k >= n || seen[k]) contract_violation("FixedLu::plan: order is not a permutation");
            seen[k] = true;
        }
    }
    const auto smallest = trial_elimination(jm, n, order);
    if (!smallest) return std::nullopt;

    FixedLu lu;
    lu.n = n;
    // The runtime pivot floor is 1e-6 of the smallest trial pivot. Example: a smallest pivot of
    // 2e-3 gives a floor of 2e-9.
    lu.floor = n == 0 ? std::numeric_limits<double>::infinity() : 1e-6 * *smallest;
    lu.q = order;
    lu.p = std::move(order);
    const auto& p = lu.p;
    const auto& q = lu.q;

    // Structural pattern of the permuted matrix, taken from jm itself.
    BitRows pattern(n);
    // Bit (k, l) means jm[p[k], q[l]] is present. The diagonal is forced, so every pivot is part
    // of the structure.
    for (std::size_t k = 0; k < n; ++k) {
        pattern.set(k, k);
        for (std::size_t l = 0; l < n; ++l) {
            if (present(jm[p[k] * n + q[l]])) pattern.set(k, l);
        }
    }
    // Symbolic elimination with fill.
    lu.below.assign(n, {});
    lu.upper.assign(n, {});
    lu.left.assign(n, {});
    for (std::size_t k = 0; k < n; ++k) {
        // Each row i below with an entry in column k gains all of row k's bits, which records the
        // fill that eliminating k creates.
        const auto snapshot = pattern.row(k);
        for (std::size_t l = k + 1; l < n; ++l) {
            if (pattern.test(k, l)) lu.upper[k].push_back(l);
        }
        for (std::size_t i = k + 1; i < n; ++i) {
            if (pattern.test(i, k)) {
                lu.below[k].push_back(i);
                lu.left[i].push_back(k);
                pattern.or_into(i, snapshot);
            }
        }
    }
    // The factor-and-solve sequence, in 32-bit positions.
    const auto n32 = static_cast<std::uint32_t>(n);
    auto u32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(v); };
    lu.piv.reserve(n);
    // Per pivot: one RowTriplet for each row below it (original row, its entry in the pivot
    // column, row start) and the pivot row's upper columns in cks/pks. The lo..hi fields slice
    // those arrays.
    for (std::size_t k = 0; k < n; ++k) {
        PivotRecord pr;
        pr.rows_lo = u32(lu.rows.size());
        pr.cks_lo = u32(lu.cks.size());
        for (auto i : lu.below[k]) {
            const std::uint32_t pj = u32(p[i]);
            // Example: n = 4, p[i] = 2, q[k] = 3 gives {2, 11, 8}.
            lu.rows.push_back({pj, pj * n32 + u32(q[k]), pj * n32});
        }
        for (auto i : lu.upper[k]) {
            lu.cks.push_back(u32(q[i]));
            lu.pks.push_back(u32(p[i]));
        }
        pr.pi = u32(p[k]);
        pr.pin = pr.pi * n32;
        pr.diag = pr.pin + u32(q[k]);
        pr.rows_hi = u32(lu.rows.size());
        pr.cks_hi = u32(lu.cks.size());
        lu.piv.push_back(pr);
    }
    check_ranges(lu);
    // When try_lookup finds nothing, solve runs the generic loop.
    lu.kernel = KernelRegistry::try_lookup(lu);
    return lu;
}

}  // namespace solver
