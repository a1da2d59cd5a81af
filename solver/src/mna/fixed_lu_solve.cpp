// Factoring and solving with a fixed plan, and the plan's derived forms (lists, positions, fingerprint).
#include <cmath>

#include "solver/fnv.hpp"
#include "solver/mna/contract.hpp"
#include "solver/mna/fixed_lu.hpp"

namespace solver {
namespace {

void check_lengths(const FixedLu& lu, std::size_t jm_len, std::size_t f_len) noexcept {
    if (jm_len < lu.n * lu.n || f_len < lu.n) contract_violation("FixedLu: jm or f shorter than the plan");
}

// Back substitution, pivots in reverse order.
void back_substitute(const FixedLu& lu, const double* jm, double* f) noexcept {
    // Each upper column q[i] is solved into f[p[i]], hence pks. Those columns belong to later
    // pivots, which reverse order has already finished.
    const std::uint32_t* cks = lu.cks.data();
    const std::uint32_t* pks = lu.pks.data();
    for (std::size_t k = lu.piv.size(); k-- > 0;) {
        const PivotRecord& pr = lu.piv[k];
        const double* row = jm + pr.pin;
        double s = f[pr.pi];
        for (std::uint32_t i = pr.cks_lo; i < pr.cks_hi; ++i) s -= row[cks[i]] * f[pks[i]];
        f[pr.pi] = s / jm[pr.diag];
    }
}

}  // namespace

// Factors jm in place and solves into f. Updates touch only columns of later pivots, so each
// multiplier's numerator stays at rt.mi for resolve and refill_lists to read again.
bool FixedLu::solve(std::span<double> jm_span, std::span<double> f_span) const noexcept {
    if (kernel) return (*kernel)(jm_span, f_span, floor);
    check_lengths(*this, jm_span.size(), f_span.size());
    double* jm = jm_span.data();
    double* f = f_span.data();
    const RowTriplet* triplets = rows.data();
    const std::uint32_t* cols = cks.data();
    for (const PivotRecord& pr : piv) {
        const double d = jm[pr.diag];
        // On false, jm and f are left partly eliminated.
        if (std::fabs(d) < floor) return false;  // a NaN pivot passes
        const double* pivot_row = jm + pr.pin;
        // Read once, since only rows below the pivot are updated here.
        const double fp = f[pr.pi];
        for (std::uint32_t t = pr.rows_lo; t < pr.rows_hi; ++t) {
            const RowTriplet& rt = triplets[t];
            const double m = jm[rt.mi] / d;
            if (m == 0.0) continue;
            double* row = jm + rt.pjn;
            for (std::uint32_t c = pr.cks_lo; c < pr.cks_hi; ++c) row[cols[c]] -= m * pivot_row[cols[c]];
            f[rt.pj] -= m * fp;
        }
    }
    back_substitute(*this, jm, f);
    return true;
}

// Solves a new right-hand side against a jm already factored by solve. Multipliers are recomputed
// from the stored numerators and pivots.
void FixedLu::resolve(std::span<const double> jm_span, std::span<double> f_span) const noexcept {
    check_lengths(*this, jm_span.size(), f_span.size());
    const double* jm = jm_span.data();
    double* f = f_span.data();
    for (const PivotRecord& pr : piv) {
        if (pr.rows_lo == pr.rows_hi) continue;
        const double d = jm[pr.diag];
        const double v = f[pr.pi];
        for (std::uint32_t t = pr.rows_lo; t < pr.rows_hi; ++t) {
            const double m = jm[rows[t].mi] / d;
            if (m != 0.0) f[rows[t].pj] -= m * v;
        }
    }
    back_substitute(*this, jm, f);
}

LuLists FixedLu::extract_lists(std::span<const double> jm) const {
    LuLists lists;
    lists.u_rows.reserve(n);
    lists.l_by_row.reserve(stats().below_total);  // refills never need more
    refill_lists(jm, lists);
    return lists;
}

void FixedLu::refill_lists(std::span<const double> jm, LuLists& lists) const {
    // n is passed as f's length, so only jm is checked.
    check_lengths(*this, jm.size(), n);
    lists.l_entries.clear();
    lists.u_rows.clear();
    lists.u_entries.clear();
    for (std::size_t k = 0; k < n; ++k) {
        const double d = jm[p[k] * n + q[k]];
        for (auto i : below[k]) {
            const double m = jm[p[i] * n + q[k]] / d;
            if (m != 0.0) {
                lists.l_entries.push_back(
                    {static_cast<std::uint32_t>(p[i]), static_cast<std::uint32_t>(p[k]), m});
            }
        }
    }
    // The same entries row by row (the same division gives the same multiplier).
    lists.l_by_row.clear();
    for (std::size_t i = 0; i < n; ++i) {
        for (auto k : left[i]) {
            const double m = jm[p[i] * n + q[k]] / jm[p[k] * n + q[k]];
            if (m != 0.0) {
                lists.l_by_row.push_back(
                    {static_cast<std::uint32_t>(p[i]), static_cast<std::uint32_t>(p[k]), m});
            }
        }
    }
    // Built in reverse pivot order, so u_rows runs in back-substitution order with the reciprocal
    // pivot stored.
    for (std::size_t k = n; k-- > 0;) {
        const auto lo = static_cast<std::uint32_t>(lists.u_entries.size());
        for (auto i : upper[k]) {
            const double v = jm[p[k] * n + q[i]];
            if (v != 0.0) lists.u_entries.push_back({static_cast<std::uint32_t>(p[i]), v});
        }
        lists.u_rows.push_back({static_cast<std::uint32_t>(p[k]), lo,
                                static_cast<std::uint32_t>(lists.u_entries.size()), 1.0 / jm[p[k] * n + q[k]]});
    }
}

// Every position elimination writes or reads as a multiplier: the pivot-column entry of each row
// below, plus that row's fill targets.
std::vector<std::uint64_t> FixedLu::pattern_positions() const {
    std::vector<std::uint64_t> out;
    for (std::size_t k = 0; k < n; ++k) {
        for (auto i : below[k]) {
            out.push_back(p[i] * n + q[k]);
            for (auto l : upper[k]) out.push_back(p[i] * n + q[l]);
        }
    }
    return out;
}

std::uint64_t FixedLu::fingerprint() const noexcept {
    std::uint64_t h = kFnvOffsetBasis;
    // FNV-1a over n and the widened 32-bit position arrays. p, q, below and upper enter only
    // through those arrays.
    auto mix = [&h](std::uint64_t word) { h = (h ^ word) * kFnvPrime; };
    mix(n);
    for (const auto& pr : piv) {
        for (std::uint32_t v : {pr.diag, pr.pi, pr.pin, pr.rows_lo, pr.rows_hi, pr.cks_lo, pr.cks_hi}) mix(v);
    }
    for (const auto& t : rows) {
        for (std::uint32_t v : {t.pj, t.mi, t.pjn}) mix(v);
    }
    for (auto v : cks) mix(v);
    for (auto v : pks) mix(v);
    return h;
}

LuStats FixedLu::stats() const noexcept {
    LuStats s;
    s.n = n;
    for (const auto& b : below) s.below_total += b.size();
    for (const auto& u : upper) s.upper_total += u.size();
    return s;
}

}  // namespace solver
