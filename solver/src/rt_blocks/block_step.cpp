// One step of one block: predictor, fast list-form iterations, full Newton, sub-steps, damped last resort.
//
// The ladder stops at the first rung that gives an accepted solution. A caller's work limit bounds
// the full solve and everything after it; when it runs out the step accepts a nearly converged
// solution or holds the block at its previous state. A step that cannot be solved leaves the
// block exactly as it was before the step.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <variant>

#include "solver/mna/newton.hpp"
#include "solver/mna/noise_sources.hpp"
#include "solver/rt_blocks/block.hpp"
#include "solver/rt_blocks/device_checks.hpp"

namespace solver {
namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNearlyConverged = 0.005;  // [V] last Newton step below which an unfinished solve is taken
constexpr std::uint64_t kLeastBudget = 3;   // work units the full solve gets at the very least
constexpr std::uint64_t kDampedIterations = 400;
constexpr double kDampedStep = 0.08;        // [V]

// The Isrc of every companion carries the companion's history current.
void load_companions(Block& b) noexcept {
    for (const Companion& c : b.companions) {
        if (auto* s = std::get_if<Isrc>(&b.mna.elements[c.isrc])) s->i = c.i;
    }
}

// Failure: the block goes back to the start of the step.
bool fail(Block& b) {
    b.restore_snapshot();
    b.failures += 1;
    b.last_change = kInf;
    return false;
}

// Adds the predictor's Newton step unless a component is not finite or larger than max_step.
bool add_predictor_step(Block& b) {
    const auto take = [&b](std::span<double> target, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const double d = b.ws.dx[i];
            if (!std::isfinite(d) || std::fabs(d) > b.max_step) return false;
            target[i] += d;
        }
        return true;
    };
    if (!b.reduced) return take(b.x, b.x.size());
    ReducedForm& form = *b.reduced;
    const bool taken = take(form.x_kept, form.k);
    Block::port_outputs(form, b.x);
    return taken;
}

bool devices_accept_prediction(const Block& b) noexcept {
    return std::all_of(b.nonlinear.begin(), b.nonlinear.end(), [&b](std::uint64_t pos) {
        return predictor_accepts(b.mna.elements[pos], b.x, b.x_pred, b.predict_tol);
    });
}

// Linearised solves from the held or cached factorisations, each step shortened so that no
// two-stage op-amp crosses into another piece of its law unseen. True when one was accepted.
bool try_fast_iterations(Block& b, bool& finished) {
    std::copy(b.x_pred.begin(), b.x_pred.end(), b.x_fast.begin());
    const std::size_t n = b.x.size();
    for (std::uint64_t it = 0; it < b.fast_iterations; ++it) {
        load_companions(b);
        if (!b.newton(true)) break;
        double largest = 0.0;
        bool finite = true;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = b.ws.dx[i];
            if (!std::isfinite(d)) finite = false;
            largest = std::max(largest, std::fabs(d));  // NaN does not raise it
        }
        if (!finite) break;
        if (b.regions_kept && largest <= b.max_step) {
            for (std::size_t i = 0; i < n; ++i) b.x[i] += b.ws.dx[i];
            b.fast_steps += 1;
            finished = b.finish_step(true);
            return true;
        }
        const double t = region_fraction(b.mna.elements, b.cache_opamps, b.x, b.ws.dx);
        const double factor = b.max_step < largest * t ? b.max_step / largest : t;
        for (std::size_t i = 0; i < n; ++i) b.x[i] += factor * b.ws.dx[i];
    }
    std::copy(b.x_fast.begin(), b.x_fast.end(), b.x_pred.begin());
    return false;
}

void refresh_limit_history(Block& b) {
    if (b.reduced) {
        b.reduced->load_kept(b.x);
        update_limit_history(b.reduced->system, b.reduced->x_kept, b.ws.limit_hist);
    } else {
        update_limit_history(b.mna, b.x, b.ws.limit_hist);
    }
}

bool out_of_work(const Block& b) noexcept { return b.ws.work >= b.ws.work_budget; }

// The full solve, the sub-step ladder and the damped last resort (after the predictor failed).
bool solve_hard(Block& b, std::uint64_t limit) {
    NewtonWorkspace& ws = b.ws;
    if (limit == kNoLimit) {
        ws.work_budget = kNoLimit;
    } else {
        const std::uint64_t grant = std::max(limit, kLeastBudget);
        ws.work_budget = ws.work > kNoLimit - grant ? kNoLimit : ws.work + grant;
    }
    std::copy(b.x_pred.begin(), b.x_pred.end(), b.x.begin());
    b.reseed_limit_history();

    if (b.substeps(1, b.newton_limit)) return b.finish_step(true);
    if (out_of_work(b)) return b.give_up(true);
    b.fallbacks += 1;
    b.restore_snapshot();
    if (!b.no_retry && b.substeps(1, 2 * b.newton_limit)) return b.finish_step(true);
    if (out_of_work(b)) return b.give_up(true);

    for (const std::uint64_t parts : std::array<std::uint64_t, 3>{2, 4, 8}) {
        b.restore_snapshot();
        bool all = true;
        for (std::uint64_t j = 1; j <= parts && all; ++j) {
            b.interpolate_sources(static_cast<double>(j) / static_cast<double>(parts));
            refresh_limit_history(b);
            all = b.substeps(parts, b.newton_limit);
            if (all) b.accept_step();
        }
        if (all) {
            b.scale_companions(1);
            b.interpolate_sources(1.0);
            return b.finish_step(false);  // each sub-step was accepted already
        }
        if (out_of_work(b)) return b.give_up(false);
    }

    b.restore_snapshot();
    b.interpolate_sources(1.0);
    load_companions(b);
    ws.use_limiting = false;
    NrResult result = false;
    if (b.reduced) {
        ReducedForm& form = *b.reduced;
        form.load_kept(b.x);
        Block::port_inputs(form, b.mna);
        result = newton_damped(form.system, form.x_kept, 1.0, kDampedIterations, kDampedStep, ws);
        Block::port_outputs(form, b.x);
    } else {
        result = newton_damped(b.mna, b.x, 1.0, kDampedIterations, kDampedStep, ws);
    }
    ws.use_limiting = true;
    if (result.has_value() && *result) return b.finish_step(true);
    if (out_of_work(b)) return b.give_up(false);
    return fail(b);
}

bool run_step(Block& b, std::uint64_t limit) {
    b.held = false;
    if (b.noise_gain > 0.0) update_noise_sources(b.mna, b.noise_state, 0.5 / b.dt, b.noise_gain);
    for (std::size_t k = 0; k < b.companions.size(); ++k) b.companion_i_start[k] = b.companions[k].i;
    b.evals_at_start = b.ws.work;
    const std::size_t n = b.x.size();

    if (b.all_linear) {
        // The Jacobian never changes: one solve is the exact solution, and no device needs a check.
        std::copy(b.x.begin(), b.x.end(), b.x_start.begin());
        load_companions(b);
        if (!b.newton(false)) return fail(b);
        for (std::size_t i = 0; i < n; ++i) b.x[i] += b.ws.dx[i];
        std::copy(b.x_start.begin(), b.x_start.end(), b.x_prev.begin());
        return b.finish_step(true);
    }

    // Predictor: extrapolate, one linearised solve, keep it if no device moved enough to matter.
    // Snapshot, extrapolation and the history shift in one pass over the solution.
    {
        double* x = b.x.data();
        double* start = b.x_start.data();
        double* prev = b.x_prev.data();
        double* pred = b.x_pred.data();
        const bool extrapolate = b.extrapolate;
        for (std::size_t i = 0; i < n; ++i) {
            const double now = x[i];
            const double next = extrapolate ? 2.0 * now - prev[i] : now;
            start[i] = now;
            prev[i] = now;
            x[i] = next;
            pred[i] = next;
        }
    }
    load_companions(b);
    bool accepted = b.newton(true) && add_predictor_step(b);
    b.seed_usable = b.seed_ready;
    b.evals_at_start = b.ws.work;  // the predictor's solve is never charged
    if (accepted && !b.regions_kept) accepted = devices_accept_prediction(b);
    if (accepted) {
        b.quiet_steps += 1;
        return b.finish_step(true);
    }

    if (b.fast && b.fast_iterations > 0 && !b.reduced) {
        bool finished = false;
        b.seed_usable = false;
        if (try_fast_iterations(b, finished)) return finished;
    }
    return solve_hard(b, limit);
}

}  // namespace

BlockStepResult Block::step(std::uint64_t limit) {
    const bool converged = run_step(*this, limit);
    ws.work_budget = kNoLimit;
    return {converged, ws.work - evals_at_start};
}

bool Block::substeps(std::uint64_t k, std::uint64_t iteration_limit) {
    bool seeded = seed_usable && k == 1;
    seed_usable = false;
    if (k != 1) {
        scale_companions(k);
    } else if (!companions.empty()) {
        const Companion& first = companions.front();
        if (const auto* r = std::get_if<R>(&mna.elements[first.isrc - 1])) {
            if (std::round(r->g / first.g) != 1.0) {
                scale_companions(1);
                seeded = false;
            }
        }
    }
    load_companions(*this);
    NrResult result = false;
    if (reduced) {
        ReducedForm& form = *reduced;
        form.load_kept(x);
        port_inputs(form, mna);
        result = newton_line_search(form.system, form.x_kept, 1.0, iteration_limit, max_step, ws);
        port_outputs(form, x);
    } else if (seeded) {
        result = newton_line_search_seeded(mna, x, 1.0, iteration_limit, max_step, ws, seed_phi0);
    } else {
        result = newton_line_search(mna, x, 1.0, iteration_limit, max_step, ws);
    }
    return result.has_value() && *result;
}

void Block::restore_snapshot() {
    std::copy(x_start.begin(), x_start.end(), x.begin());
    if (reduced) reduced->depth = 0;
    reseed_limit_history();
    for (std::size_t k = 0; k < companions.size(); ++k) {
        Companion& c = companions[k];
        c.i = companion_i_start[k];
        if (auto* r = std::get_if<R>(&mna.elements[c.isrc - 1])) r->g = c.g;
    }
}

bool Block::give_up(bool allow_accept) {
    if (allow_accept && ws.last_step < kNearlyConverged) {
        near_accepts += 1;
        return finish_step(true);
    }
    restore_snapshot();
    std::copy(port_before.begin(), port_before.end(), port_now.begin());
    interpolate_sources(1.0);
    held_steps += 1;
    held = true;
    last_change = kInf;
    return true;
}

bool Block::finish_step(bool accept) {
    double largest = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double d = std::fabs(x[i] - x_start[i]);
        if (!std::isfinite(d)) return fail(*this);
        largest = std::max(largest, d);
    }
    last_change = largest;
    if (accept) accept_step();
    return true;
}

}  // namespace solver
