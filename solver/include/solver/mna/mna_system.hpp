// The MNA equation system and its evaluation into a residual and a Jacobian.
//
// Life cycle:
//   1. A builder fills `elements`, `n` (node count − 1) and, for a block's
//      reduced form, `reduced`; bypass is off and the three law switches are off.
//   2. Optionally `set_bypass_tolerance` turns on device bypass (sizes the memo).
//   3. Each Newton iteration clears jm and f (or lets `eval_mna_sparse` clear the
//      recorded positions) and calls one of the evaluations, which ADD into them.
//
// Conventions: x[k − 1] is node k, ground (node 0) has no unknown. f[k − 1] is
// the sum of the currents leaving node k into the devices; jm is n·n row-major,
// jm[(r − 1)·n + (c − 1)] = ∂f[r]/∂v(c). Nothing here allocates once the
// position list of `eval_mna_sparse` has been recorded.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "solver/element.hpp"

namespace solver {

// A linear sub-network folded into one dense stamp (a block's reduced form):
// jm[r][c] += g[i·k + j] and f[r] += λ·s[i] + Σ_j g[i·k + j]·v(c) for
// r = nodes[i], c = nodes[j]; rows and columns on ground are skipped.
struct ReducedStamp {
    std::vector<std::uint64_t> nodes;  // k node numbers
    std::vector<double> g;             // k·k row-major
    std::vector<double> s;             // k equivalent source currents
};

// Remembered linearisation of one bypassable device; all NaN = nothing remembered.
//   Diode: [0] v = v(a) − v(k), [3] current, [4] conductance.
//   Pmos:  [0] v(d), [1] v(g), [2] v(s), [3] I, [4] gm, [5] gds, [6] swapped, [7] vsg.
using BypassMemo = std::array<double, 8>;

// Gmin: the conductance from every node to ground added by `eval_mna`.
inline constexpr double kGmin = 1e-9;

struct MnaSystem {
    std::vector<Element> elements;        // evaluated in this order
    std::optional<ReducedStamp> reduced;  // only in a block's reduced form
    std::uint64_t n = 0;                  // number of unknowns
    double bypass_tol = 0.0;              // volts; bypass is off unless > 0
    // The one member the (otherwise read-only) evaluations write. Not safe for
    // concurrent use, not even by two readers of the same system.
    mutable std::vector<BypassMemo> bypass_cache;
    bool fast = false;              // DiodeRs through the ω table instead of Halley
    bool pmos_symmetric = false;    // Pmos smooths the drain side as well
    bool njfet_gate_drain = false;  // Njfet smooths the gate-drain overdrive as well

    // bypass_tol := tol; a fresh all-NaN memo per element when tol > 0 and there
    // are elements, otherwise an empty memo.
    void set_bypass_tolerance(double tol);

    // out := the n·n conductance matrix of the R elements plus gmin on the diagonal.
    void conductance_matrix(std::vector<double>& out) const;

    // A deep copy of every field, memo included.
    [[nodiscard]] MnaSystem clone() const { return *this; }
};

// Pass as `history` to evaluate without junction and op-amp limiting.
inline constexpr std::span<double> no_history{};

// ADDS gmin, every element's stamp and the reduced stamp into jm (≥ n·n) and
// f (≥ n); callers clear them first. With a history (one value per element,
// NaN = none) Diodes and OpAmps are evaluated at limited points and the history
// is rewritten. Returns true when any device was evaluated at a limited point.
bool eval_mna(const MnaSystem& sys, std::span<const double> x, std::span<double> history, double lambda,
              std::span<double> jm, std::span<double> f);

// `eval_mna` without gmin and without history (the block step's evaluation).
void eval_mna_block(const MnaSystem& sys, std::span<const double> x, double lambda, std::span<double> jm,
                    std::span<double> f);

// `eval_mna_block` of every element except the R elements: the rest of a system whose
// conductance matrix (gmin included) is stamped from a precomputed copy.
void eval_mna_devices(const MnaSystem& sys, std::span<const double> x, double lambda, std::span<double> jm,
                      std::span<double> f);

// Clears jm at the recorded positions (on first use, with `positions` empty:
// all of jm, then records, in increasing order, every position that came out
// nonzero or NaN and every position a device law can write at other voltages),
// clears f and runs `eval_mna` without history.
void eval_mna_sparse(const MnaSystem& sys, std::span<const double> x, double lambda, std::span<double> jm,
                     std::span<double> f, std::vector<std::uint64_t>& positions);

// Whether an evaluation with `history` (one value per element) would evaluate every Diode and
// OpAmp at x itself, no device limited; when it would, `history` is written as that evaluation
// writes it, otherwise it is left as it is.
bool evaluation_unlimited_at(const MnaSystem& sys, std::span<const double> x, std::span<double> history);

// Resizes `history` to one value per element (new entries NaN) and fills it
// from x: Diode junction voltage, OpAmp drive u, NaN for every other kind.
void update_limit_history(const MnaSystem& sys, std::span<const double> x, std::vector<double>& history);

}  // namespace solver
