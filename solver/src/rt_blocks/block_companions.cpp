// The in-place block operations of one step: companion update and rescaling, port sources, limiting history.
#include <algorithm>
#include <bit>

#include "solver/rt_blocks/block.hpp"

namespace solver {
namespace {

constexpr std::uint64_t kDeepestLevel = 3;

double voltage(std::span<const double> x, std::uint64_t node) noexcept { return node == 0 ? 0.0 : x[node - 1]; }

// The conductance a companion presently carries: its R element's, or the base value.
double present_conductance(const MnaSystem& mna, const Companion& c) noexcept {
    if (const auto* r = std::get_if<R>(&mna.elements[c.isrc - 1])) return r->g;
    return c.g;
}

}  // namespace

void Block::accept_step() noexcept {
    const double r = (1.0 - theta) / theta;
    for (Companion& c : companions) {
        const double current = present_conductance(mna, c) * (voltage(x, c.a) - voltage(x, c.b));
        c.i = current + r * (current - c.i);
    }
}

void Block::scale_companions(std::uint64_t k) noexcept {
    const double r = (1.0 - theta) / theta;
    const double kf = static_cast<double>(k);
    for (Companion& c : companions) {
        const double v = voltage(x, c.a) - voltage(x, c.b);
        const double g_old = present_conductance(mna, c);
        const double g_new = c.g * kf;
        if (auto* element = std::get_if<R>(&mna.elements[c.isrc - 1])) element->g = g_new;
        // The capacitor current of the step so far is carried over to the shorter step.
        c.i = r > 0.0 ? r * ((c.i - g_old * v) / r) + g_new * v : g_new * v + r * 0.0;
    }
    if (reduced) {
        reduced->depth = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::countr_zero(k)), kDeepestLevel);
    }
}

void Block::interpolate_sources(double fraction) noexcept {
    for (std::size_t k = 0; k < port_sources.size(); ++k) {
        if (auto* source = std::get_if<Isrc>(&mna.elements[port_sources[k].elem])) {
            source->i = ((port_now[k] - port_before[k]) * fraction + port_before[k]) * port_sources[k].g;
        }
    }
}

void Block::reseed_limit_history() {
    if (reduced) {
        reduced->load_kept(x_start);
        update_limit_history(reduced->system, reduced->x_kept, ws.limit_hist);
    } else {
        update_limit_history(mna, x_start, ws.limit_hist);
    }
}

std::vector<Block> clone_blocks(const std::vector<Block>& blocks) { return blocks; }

}  // namespace solver
