// Sparse LU whose pivot order and elimination structure are fixed once per Jacobian pattern.
//
// Life cycle:
//   1. FixedLu::create(jm, n) picks a minimum-degree order (partial pivoting as the
//      fallback) from one sample Jacobian and records every row update as index lists.
//   2. solve(jm, f) factors a Jacobian of the same pattern in place and solves
//      jm·x = f; it fails when a pivot fell below `floor` (the caller falls back).
//   3. resolve(jm, f) solves a further right-hand side with the factored jm;
//      extract_lists/refill_lists turn the factors into plain lists (LuLists).
// Solving allocates nothing and searches nothing: it adds precomputed positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "solver/mna/lu_lists.hpp"

namespace solver {

// One pivot of the factor-and-solve sequence; all positions index the row-major jm.
struct PivotRecord {
    std::uint32_t diag = 0;     // pi·n + q[k]
    std::uint32_t pi = 0;       // pivot row p[k]
    std::uint32_t pin = 0;      // pi·n
    std::uint32_t rows_lo = 0;  // range of this pivot's triplets in `rows`
    std::uint32_t rows_hi = 0;
    std::uint32_t cks_lo = 0;   // range of this pivot's entries in `cks` and `pks`
    std::uint32_t cks_hi = 0;
};

// One row eliminated by a pivot.
struct RowTriplet {
    std::uint32_t pj = 0;   // eliminated row p[i]
    std::uint32_t mi = 0;   // pj·n + q[k]: the entry whose ratio to the pivot is the multiplier
    std::uint32_t pjn = 0;  // pj·n
};

// A straight-line solver for one particular plan: (jm, f, floor) → success.
using LuKernel = bool (*)(std::span<double> jm, std::span<double> f, double floor);

struct LuStats {
    std::size_t below_total = 0;
    std::size_t n = 0;
    std::size_t upper_total = 0;
};

struct FixedLu {
    std::vector<std::uint64_t> q;                   // pivot column order
    std::vector<std::uint64_t> p;                   // pivot row order (the same sequence as q)
    std::vector<std::vector<std::uint64_t>> below;  // per pivot: later pivots whose row has an entry in its column
    std::vector<std::vector<std::uint64_t>> upper;  // per pivot: later pivots whose column its row holds
    std::vector<std::vector<std::uint64_t>> left;   // per pivot: earlier pivots whose column its row holds (below, transposed)
    std::vector<PivotRecord> piv;
    std::vector<RowTriplet> rows;
    std::vector<std::uint32_t> cks;  // per pivot: columns q[i] of its upper entries
    std::vector<std::uint32_t> pks;  // parallel: rows p[i], where the solution of column q[i] sits in f
    std::uint64_t n = 0;
    double floor = 0.0;              // smallest acceptable pivot magnitude while solving
    std::optional<LuKernel> kernel;  // from the KernelRegistry; absent in every plan this system builds

    // Plans from a sample Jacobian (length ≥ n·n); absent when no usable order exists.
    static std::optional<FixedLu> create(std::span<const double> jm, std::size_t n);
    // Plans in the given order (n distinct indices, for rows and columns alike);
    // absent when a trial pivot is below 1e-18 in magnitude.
    static std::optional<FixedLu> plan(std::span<const double> jm, std::size_t n, std::vector<std::uint64_t> order);

    // Factors jm in place and overwrites f with the solution (variable c at f[c]).
    // False when a pivot's magnitude is below `floor`; jm and f are then unusable.
    bool solve(std::span<double> jm, std::span<double> f) const noexcept;
    // Solves another right-hand side with a jm that solve() factored successfully.
    void resolve(std::span<const double> jm, std::span<double> f) const noexcept;

    LuLists extract_lists(std::span<const double> jm) const;
    // Refills existing lists in place; allocates nothing once their capacities suffice.
    void refill_lists(std::span<const double> jm, LuLists& lists) const;

    // jm positions that the elimination reads as multiplier sources or writes as fill (with duplicates).
    std::vector<std::uint64_t> pattern_positions() const;
    // FNV-1a-64 over n and the solve sequence: equal fingerprints run the same arithmetic.
    std::uint64_t fingerprint() const noexcept;
    LuStats stats() const noexcept;
    // C++ source of a straight-line kernel that computes what solve() computes for this plan.
    std::string emit_kernel_source(std::string_view name) const;
};

}  // namespace solver
