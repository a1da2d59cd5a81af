// Stepping the whole-circuit engine: one sample, its retries and sub-steps.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <variant>

#include "solver/mna/newton.hpp"
#include "solver/mna/noise_sources.hpp"
#include "solver/rt/rt_model.hpp"

namespace solver {
namespace {

void set_current(Element& element, double i) noexcept {
    if (auto* s = std::get_if<Isrc>(&element)) s->i = i;
}

// Ratio rounded half away from zero to an unsigned count: negative and NaN give 0, huge saturates.
std::uint64_t rounded_ratio(double r) noexcept {
    if (!(r > 0.0)) return 0;
    const double rounded = std::round(r);
    if (rounded >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(rounded);
}

}  // namespace

double RtModel::v_across(const RtCompanion& c) const noexcept {
    const double va = c.a == 0 ? 0.0 : x[c.a - 1];
    const double vb = c.b == 0 ? 0.0 : x[c.b - 1];
    return va - vb;
}

double& RtModel::companion_g(const RtCompanion& c) noexcept {
    return std::get<R>(sys.elements[c.source - 1]).g;
}

void RtModel::load_companion_sources() noexcept {
    for (const RtCompanion& c : companions) set_current(sys.elements[c.source], c.i_hist);
}

bool RtModel::step(double a, double b, std::span<const double> extra) {
    // With the elaboration's resistor of the same value from each input node to ground, each
    // source is the Norton equivalent of its input voltage behind the record's input resistance.
    set_current(sys.elements[input1_source], a / input_resistance);
    set_current(sys.elements[input2_source], b / input_resistance);
    for (std::size_t k = 0; k < aux_sources.size(); ++k) {
        const double v = k < extra.size() ? extra[k] : 0.0;
        const double r = k < aux_resistance.size() ? aux_resistance[k] : 100.0;
        set_current(sys.elements[aux_sources[k]], v / r);
    }

    steps += 1;
    if (noise_level > 0.0) update_noise_sources(sys, noise_state, 0.5 / dt, noise_level);

    x_start = x;
    for (std::size_t i = 0; i < companions.size(); ++i) saved_currents[i] = companions[i].i_hist;
    update_limit_history(sys, x, ws.limit_hist);

    if (predict) {
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = 2.0 * x[i] - x_prev[i];
    }
    x_prev = x_start;

    if (solve_substep(1, newton_limit)) return finish_step(true);

    retries += 1;
    restore_step();
    if (solve_substep(1, 2 * newton_limit)) return finish_step(true);

    for (const std::uint64_t count : {std::uint64_t{2}, std::uint64_t{4}}) {
        restore_step();
        update_limit_history(sys, x, ws.limit_hist);
        if (run_substeps(count)) {
            set_substeps(1);
            return finish_step(false);
        }
    }

    // Last resort before a hold: a full step with a long iteration budget. Near a switching
    // op-amp stage the line search can creep for a few dozen iterations; a sample held there
    // leaves the state behind the input, so every following sample fails as well and the
    // engine freezes for good. Reached only where the sample would otherwise be held.
    restore_step();
    if (solve_substep(1, kLastResortFactor * newton_limit)) return finish_step(true);

    restore_step();
    holds += 1;
    return finish_step(false);
}

bool RtModel::run_substeps(std::uint64_t count) {
    for (std::uint64_t k = 0; k < count; ++k) {
        if (k > 0) update_limit_history(sys, x, ws.limit_hist);
        if (!solve_substep(count, newton_limit)) return false;
        accept_step();
    }
    return true;
}

bool RtModel::solve_substep(std::uint64_t n, std::uint64_t limit) {
    if (n == 1) {
        if (!companions.empty()) {
            const RtCompanion& first = companions.front();
            if (rounded_ratio(companion_g(first) / first.g) != 1) set_substeps(1);
        }
    } else {
        set_substeps(n);
    }
    load_companion_sources();
    const NrResult r = newton_line_search(sys, x, 1.0, limit, max_step, ws);
    return r.has_value() && *r;
}

void RtModel::set_substeps(std::uint64_t n) {
    const double w = (1.0 - theta) / theta;
    for (RtCompanion& c : companions) {
        const double v = v_across(c);
        double& g = companion_g(c);
        const double g_old = g;
        const double g_new = static_cast<double>(n) * c.g;
        g = g_new;
        c.i_hist = w > 0.0 ? ((c.i_hist - g_old * v) / w) * w + g_new * v : g_new * v;
    }
}

void RtModel::accept_step() {
    const double w = (1.0 - theta) / theta;
    for (RtCompanion& c : companions) {
        const double d = companion_g(c) * v_across(c);
        c.i_hist = w * (d - c.i_hist) + d;
    }
}

void RtModel::restore_step() {
    x = x_start;
    update_limit_history(sys, x_start, ws.limit_hist);
    for (std::size_t i = 0; i < companions.size(); ++i) {
        companions[i].i_hist = saved_currents[i];
        companion_g(companions[i]) = companions[i].g;
    }
}

bool RtModel::finish_step(bool accept) {
    double largest = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double d = std::abs(x[i] - x_start[i]);
        if (!std::isnan(d) && d > largest) largest = d;
    }
    last_change = largest;
    if (accept) accept_step();
    return std::isfinite(last_change);
}

}  // namespace solver
