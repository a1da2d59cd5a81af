// Tuning switches of a block engine and direct access to its capacitor and node state.
#include <algorithm>
#include <array>
#include <limits>

#include "solver/mna/contract.hpp"
#include "solver/mna/noise_sources.hpp"
#include "solver/mna/wright_omega.hpp"
#include "solver/rt_blocks/block_engine.hpp"

namespace solver {
namespace {

// Seed spreading of set_noise: the golden-ratio constant and the first SplitMix64 multiplier.
constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kSplitMix = 0xbf58476d1ce4e5b9ULL;

// Applies to every block whose name matches exactly, so blocks sharing a name all change, and an
// unknown name changes nothing.
template <typename Apply>
void for_blocks_named(std::vector<Block>& blocks, std::string_view name, Apply&& apply) {
    for (Block& blk : blocks) {
        if (blk.name == name) apply(blk);
    }
}

}  // namespace

void BlockEngine::set_bypass_tolerance(double tol) {
    for (Block& blk : blocks) blk.mna.set_bypass_tolerance(tol);
}

void BlockEngine::set_fast_path(bool on) noexcept {
    // The table is built before any block can evaluate through it.
    if (on) static_cast<void>(OMEGA_TABLE.get());
    for (Block& blk : blocks) {
        blk.mna.fast = on;
        // A condensed block solves through its reduced system, which gets the same flag.
        if (blk.reduced) blk.reduced->system.fast = on;
    }
}

void BlockEngine::set_conductance_split(bool on) {
    for (Block& blk : blocks) {
        // Every call clears split_ready, so a block has to pass prepare_split again before
        // splitting is active.
        blk.split_ready = false;
        // Splitting stays off when switched off and for fast-path or condensed blocks; all-linear
        // blocks also end with split false below.
        if (!on || blk.fast || blk.reduced) {
            blk.split = false;
            continue;
        }
        blk.split = !blk.all_linear;
        if (blk.all_linear) continue;
        // The nonzero pattern comes from one sparse evaluation at the present solution, and only
        // when none is stored yet.
        if (blk.ws.nz_positions.empty()) {
            eval_mna_sparse(blk.mna, blk.x, 1.0, blk.ws.jm, blk.ws.f, blk.ws.nz_positions);
        }
        blk.prepare_split();
    }
}

void BlockEngine::set_jacobian_reuse(bool on, double tol, std::uint32_t max) {
    for (Block& blk : blocks) {
        // Reuse applies only to nonlinear blocks that are off the fast path and not condensed.
        // reuse_ready is cleared on every call.
        blk.reuse = on && !blk.fast && !blk.reduced && !blk.all_linear;
        blk.reuse_ready = false;
        blk.reuse_tol = tol;
        blk.reuse_max = max;
        // x_ref is sized to match x, with new entries at 0.0, and a reusing block copies its
        // current Jacobian as the saved one.
        blk.x_ref.resize(blk.x.size(), 0.0);
        if (blk.reuse) blk.jm_saved = blk.ws.jm;
    }
}

void BlockEngine::set_noise(bool on, std::uint64_t seed) noexcept {
    // Block k's stream is (k+1)·kSplitMix, and a nonzero seed XORs in seed·kGolden; the | 1 keeps
    // the state odd and nonzero. With seed 0 a block keeps its existing state, and only a zero
    // state is replaced by its stream.
    const std::uint64_t spread = seed * kGolden;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        Block& blk = blocks[k];
        // Setting infinity here makes max_last_change report infinity until the blocks record a
        // new change.
        blk.last_change = std::numeric_limits<double>::infinity();
        if (on) {
            blk.noise_gain = 1.0;
        } else {
            blk.noise_gain = 0.0;
            // Silencing uses the state from before this call's reseeding and the value 0.5/dt,
            // e.g. 50000 for dt = 1e-5.
            silence_noise_sources(blk.mna, blk.noise_state | 1U, 0.5 / blk.dt);
        }
        const std::uint64_t stream = (static_cast<std::uint64_t>(k) + 1) * kSplitMix;
        if (seed != 0) {
            blk.noise_state = (spread ^ stream) | 1U;
        } else if (blk.noise_state == 0) {
            blk.noise_state = stream | 1U;
        }
    }
}

void BlockEngine::set_extrapolate(std::string_view name, bool on) noexcept {
    for_blocks_named(blocks, name, [on](Block& blk) { blk.extrapolate = on; });
}

void BlockEngine::set_predict_tol(std::string_view name, double value) noexcept {
    for_blocks_named(blocks, name, [value](Block& blk) { blk.predict_tol = value; });
}

void BlockEngine::set_no_retry(std::string_view name, bool on) noexcept {
    for_blocks_named(blocks, name, [on](Block& blk) { blk.no_retry = on; });
}

void BlockEngine::companion_currents(std::span<double> out) const noexcept {
    // Both transfers walk the blocks in engine order and each block's companions in order, so the
    // output of one feeds the other unchanged. A longer span keeps its tail untouched.
    if (out.size() < capacitor_count()) {
        contract_violation("BlockEngine::companion_currents: output shorter than the companion count");
    }
    std::size_t k = 0;
    for (const Block& blk : blocks) {
        for (const Companion& c : blk.companions) out[k++] = c.i;
    }
}

void BlockEngine::set_companion_currents(std::span<const double> values) noexcept {
    if (values.size() < capacitor_count()) {
        contract_violation("BlockEngine::set_companion_currents: values shorter than the companion count");
    }
    std::size_t k = 0;
    for (Block& blk : blocks) {
        for (Companion& c : blk.companions) c.i = values[k++];
    }
}

std::vector<std::pair<std::string, double>> BlockEngine::node_voltages() const {
    std::vector<std::pair<std::string, double>> out;
    out.reserve(node_names.size());
    // A name whose node lies outside x reads 0.0 V.
    for (const auto& [name, node] : node_names) out.emplace_back(name, node < x.size() ? x[node] : 0.0);
    // std::string compares its bytes as unsigned char: byte order, a prefix first.
    std::sort(out.begin(), out.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    return out;
}

bool BlockEngine::step_differential_with(double v, double w) noexcept {
    const std::array<double, 1> extra{w};
    // v is split evenly around zero over the two inputs, e.g. v = 1 gives +0.5 and -0.5, a
    // difference of v. w goes in as the one extra input.
    return step_with(0.5 * v, -0.5 * v, extra);
}

}  // namespace solver
