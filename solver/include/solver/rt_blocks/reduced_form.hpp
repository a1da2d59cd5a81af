// The condensed form of a block's linear part: a dense stamp on the device nodes plus recovery matrices.
//
// Life cycle:
//   1. Block::build classifies the nodes (kept = touched by a device) and sizes every array;
//   2. Block::reduce condenses the linear network for four sub-step depths (levels 0..3);
//   3. per solve: Block::port_inputs folds the source currents onto the kept nodes,
//      the kept sub-system is solved, Block::port_outputs recovers every node voltage.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "solver/mna/mna_system.hpp"

namespace solver {

// One depth of the condensation (companion conductances scaled by 2^depth); all row-major.
struct ReducedLevel {
    std::vector<double> schur;     // k·k: S = G_kk − G_ke·G_ee⁻¹·G_ek
    std::vector<double> transfer;  // k·e: M = G_ke·G_ee⁻¹
    std::vector<double> inv;       // e·e: G_ee⁻¹
    std::vector<double> coupling;  // e·k: G_ek

    static ReducedLevel zeros(std::uint64_t k, std::uint64_t e);
};

inline constexpr std::uint64_t kNoLoadedDepth = std::numeric_limits<std::uint64_t>::max();

struct ReducedForm {
    MnaSystem system;                         // k unknowns: the devices on kept positions plus the Schur stamp
    std::vector<double> x_kept;               // k: x_kept[i] is the voltage of local node kept[i]
    std::vector<std::uint64_t> kept;          // k kept local nodes, ascending
    std::vector<std::uint64_t> eliminated;    // e eliminated local nodes, ascending
    std::vector<std::uint64_t> kept_pos;      // n + 1: 1-based position in `kept`, 0 for eliminated nodes and ground
    std::vector<std::uint64_t> devices;       // element positions copied into `system`
    std::vector<std::uint64_t> source_elems;  // positions of the Isrc, Noise and Noise1f elements
    std::vector<std::uint8_t> companion_mask; // per element: 1 for a companion's conductance element
    std::array<ReducedLevel, 4> levels;       // level d: companions scaled by 2^d
    std::vector<double> node_currents;        // n + 1 source currents summed per node (slot 0 = ground)
    std::vector<double> q;                    // e: source currents at the eliminated nodes
    std::vector<double> t;                    // e: work vector of the recovery
    std::vector<double> g_full;               // n·n work matrix: G of the level being condensed
    std::vector<double> aug;                  // e·2e work matrix of the Gauss-Jordan inversion
    std::uint64_t k = 0;
    std::uint64_t e = 0;
    std::uint64_t depth = 0;                  // level used by the next port computation (0..3)
    std::uint64_t loaded_depth = kNoLoadedDepth;  // level whose Schur matrix `system` holds

    // x_kept[i] := x[kept[i] − 1] for a full block solution x.
    void load_kept(std::span<const double> x) noexcept;
};

}  // namespace solver
