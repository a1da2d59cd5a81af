// Damped and line-search Newton iterations on an MNA system.
#include "solver/mna/newton.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "newton_diagnostics.hpp"
#include "solver/mna/contract.hpp"
#include "solver/mna/dense_lu.hpp"

namespace solver {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Evaluates f and J at y into the workspace; true when a device was evaluated at a limited point.
bool evaluate(const MnaSystem& sys, std::span<const double> y, double lambda, NewtonWorkspace& ws) {
    if (ws.use_limiting && !ws.nz_positions.empty()) {
        for (auto p : ws.nz_positions) ws.jm[p] = 0.0;
        std::fill(ws.f.begin(), ws.f.end(), 0.0);
        return eval_mna(sys, y, ws.limit_hist, lambda, ws.jm, ws.f);
    }
    eval_mna_sparse(sys, y, lambda, ws.jm, ws.f, ws.nz_positions);
    return false;
}

void negate_f(NewtonWorkspace& ws) {
    for (double& v : ws.f) v = -v;
}

enum class StepIn { F, Dx };

// Solves J·step = f (f already negated) and leaves the step in natural order in f or dx.
std::expected<void, NrError> solve_step(const MnaSystem& sys, std::span<const double> x, double lambda,
                                        NewtonWorkspace& ws, StepIn where) {
    const std::size_t n = ws.f.size();
    if (ws.plan) {
        if (ws.plan->solve(ws.jm, ws.f)) {
            if (ws.plan->n == n) {
                // p = q is a permutation of 0 … n − 1: over all n entries the copy is in place.
                for (std::size_t i = 0; i < n; ++i) ws.dx[i] = ws.f[i];
            } else {
                for (std::size_t i = 0; i < n; ++i) ws.dx[ws.plan->q[i]] = ws.f[ws.plan->p[i]];
            }
            if (where == StepIn::F) std::copy(ws.dx.begin(), ws.dx.end(), ws.f.begin());
            return {};
        }
        ++ws.dense_fallbacks;
    }
    // Dense rule: a fresh evaluation without limiting, since the planned solve (or an earlier
    // dense one) may have overwritten entries that the sparse clearing does not reach.
    std::fill(ws.jm.begin(), ws.jm.end(), 0.0);
    std::fill(ws.f.begin(), ws.f.end(), 0.0);
    eval_mna(sys, x, no_history, lambda, ws.jm, ws.f);
    negate_f(ws);
    if (auto r = dense_lu(ws.jm, ws.f, n); !r) return std::unexpected(r.error());
    if (where == StepIn::Dx) std::copy(ws.f.begin(), ws.f.end(), ws.dx.begin());
    return {};
}

// First index of the largest magnitude (0 when every component is 0 or NaN).
std::size_t argmax_abs(std::span<const double> v) {
    std::size_t j = 0;
    double m = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double a = std::fabs(v[i]);
        if (a > m) {
            m = a;
            j = i;
        }
    }
    return j;
}

bool all_finite(std::span<const double> v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

void check_call(const MnaSystem& sys, double max_step, const NewtonWorkspace& ws) {
    if (ws.f.size() != sys.n || ws.jm.size() != sys.n * sys.n) contract_violation("Newton: workspace made for another n");
    if (sys.n > 0 && !(max_step >= 0.0)) contract_violation("Newton: negative or NaN step clamp");
}

}  // namespace

NrResult newton_damped(const MnaSystem& sys, std::span<double> x_all, double lambda, std::uint64_t max_iter,
                       double max_step, NewtonWorkspace& ws) {
    check_call(sys, max_step, ws);
    const std::size_t n = ws.f.size();
    if (x_all.size() < n) contract_violation("newton_damped: x shorter than n");
    const std::span<double> x = x_all.first(n);
    ws.last_step = kInf;
    double damping = 1.0;
    double previous = kInf;
    for (std::uint64_t k = 0; k < max_iter; ++k) {
        if (ws.work >= ws.work_budget) return false;
        ws.work += 2;
        ws.iterations += 1;

        evaluate(sys, x, lambda, ws);
        negate_f(ws);
        if (auto r = solve_step(sys, x, lambda, ws, StepIn::F); !r) return std::unexpected(r.error());

        double largest_step = 0.0;     // D: of the undamped step
        double largest_applied = 0.0;  // S: of the applied step
        for (std::size_t i = 0; i < n; ++i) {
            const double s = std::clamp(damping * ws.f[i], -max_step, max_step);
            x[i] += s;
            largest_step = std::max(largest_step, std::fabs(ws.f[i]));  // NaN ignored
            largest_applied = std::max(largest_applied, std::fabs(s));
        }
        ws.last_step = damping >= 1.0 && largest_step <= max_step ? largest_step : kInf;

        if (ws.verbose && k < 30) {
            diag::emit(" [" + std::to_string(k) + ":" + diag::exp_text(largest_applied, 1) + "/" +
                       diag::fixed_text(damping, 2) + diag::node_values(x) + "]\n");
        }
        // A step or iterate that is not finite is never convergence, and no later step can mend it.
        if (!all_finite(std::span<const double>(ws.f.data(), n)) || !all_finite(x)) {
            ws.last_step = kInf;
            return false;
        }
        if (largest_step < ws.tol) return true;

        if (k >= 9 && largest_applied > 0.9 * previous) {
            damping = std::max(0.6 * damping, 0.05);
        } else if (largest_applied < 0.3 * previous) {
            damping = std::min(1.5 * damping, 1.0);
        }
        if (ws.verbose && k + 1 == max_iter) {
            const std::size_t j = argmax_abs(std::span<const double>(ws.f.data(), n));
            diag::emit("NR stuck: maxd=" + diag::exp_text(largest_applied, 3) + " damp=" + diag::fixed_text(damping, 3) +
                       " uzol#" + std::to_string(j + 1) + " dx=" + diag::exp_text(ws.f[j], 3) +
                       " v=" + diag::fixed_text(x[j], 4) + "\n");
        }
        previous = largest_applied;
    }
    return false;
}

// The line search; with `seed_phi0` the first evaluation and solve were done by the caller.
NrResult line_search(const MnaSystem& sys, std::span<double> x, double lambda, std::uint64_t max_iter,
                     double max_step, NewtonWorkspace& ws, const double* seed_phi0) {
    check_call(sys, max_step, ws);
    const std::size_t n = ws.f.size();
    if (x.size() != n) contract_violation("newton_line_search: x does not hold n values");
    // A search that stops before its first step ends on its own evaluation: start afresh then,
    // and with bypass on (see the header).
    const bool first_step_runs = max_iter > 0 && ws.work < ws.work_budget && ws.work + 1 < ws.work_budget;
    if (sys.bypass_tol > 0.0 || !first_step_runs) seed_phi0 = nullptr;
    // The caller evaluated without limiting: its step is ours only when the history would not
    // limit any device at x either (the history is then written as our evaluation writes it).
    if (seed_phi0 != nullptr && ws.use_limiting && !ws.nz_positions.empty() &&
        !evaluation_unlimited_at(sys, x, ws.limit_hist)) {
        seed_phi0 = nullptr;
    }
    ws.last_step = kInf;
    auto norm2 = [&ws] {
        double s = 0.0;
        for (double v : ws.f) s += v * v;
        return s;
    };
    bool limited = false;
    double phi0 = 0.0;
    if (seed_phi0 != nullptr) {
        phi0 = *seed_phi0;
    } else {
        limited = evaluate(sys, x, lambda, ws);
        phi0 = norm2();
    }
    ws.work += 1;
    for (std::uint64_t k = 0; k < max_iter; ++k) {
        if (ws.work >= ws.work_budget) return false;
        ws.work += 1;
        ws.iterations += 1;

        if (k > 0 || seed_phi0 == nullptr) {
            negate_f(ws);
            if (auto r = solve_step(sys, x, lambda, ws, StepIn::Dx); !r) return std::unexpected(r.error());
        }
        // One pass: the largest magnitude (NaN ignored), the clamp, and whether all is finite.
        double largest_step = 0.0;
        bool finite = true;
        for (double& d : ws.dx) {
            const double a = std::fabs(d);
            if (a > largest_step) largest_step = a;
            d = std::clamp(d, -max_step, max_step);
            finite = finite && std::isfinite(d);
        }
        // A step that is not finite is never convergence and is not applied.
        if (!finite) return false;
        if (largest_step < ws.tol && !limited) return true;

        double alpha = 1.0;
        double phi = phi0;
        for (int t = 0; t < 7; ++t) {
            if (t > 0 && ws.work >= ws.work_budget) return false;
            for (std::size_t i = 0; i < n; ++i) ws.x_trial[i] = x[i] + alpha * ws.dx[i];
            limited = evaluate(sys, ws.x_trial, lambda, ws);
            ws.work += 1;
            phi = norm2();
            if (phi < 1e-30 || phi <= (1.0 - 1e-4 * alpha) * phi0) break;
            alpha *= 0.5;
        }
        if (ws.verbose && k < 40) {
            diag::emit(" [" + std::to_string(k) + ": krok " + diag::exp_text(largest_step, 1) + " λ " +
                       diag::fixed_text(alpha, 3) + " ‖f‖ " + diag::exp_text(std::sqrt(phi0), 2) + "→" +
                       diag::exp_text(std::sqrt(phi), 2) + diag::node_values(ws.x_trial) + "]\n");
        }
        std::copy(ws.x_trial.begin(), ws.x_trial.end(), x.begin());
        ws.last_step = alpha >= 1.0 && !limited && largest_step <= max_step ? largest_step : kInf;
        if (ws.verbose && k + 1 == max_iter) {
            const std::size_t j = argmax_abs(ws.dx);
            diag::emit("NR-LS stuck: krok=" + diag::exp_text(largest_step, 3) + " ‖f‖=" +
                       diag::exp_text(std::sqrt(phi), 3) + " uzol#" + std::to_string(j + 1) +
                       " dx=" + diag::exp_text(ws.dx[j], 3) + " v=" + diag::fixed_text(x[j], 4) + "\n");
        }
        phi0 = phi;
    }
    return false;
}

NrResult newton_line_search(const MnaSystem& sys, std::span<double> x, double lambda, std::uint64_t max_iter,
                            double max_step, NewtonWorkspace& ws) {
    return line_search(sys, x, lambda, max_iter, max_step, ws, nullptr);
}

NrResult newton_line_search_seeded(const MnaSystem& sys, std::span<double> x, double lambda, std::uint64_t max_iter,
                                   double max_step, NewtonWorkspace& ws, double phi0) {
    return line_search(sys, x, lambda, max_iter, max_step, ws, &phi0);
}

NrResult newton_entry(const MnaSystem& sys, std::span<double> x, double lambda, std::uint64_t max_iter) {
    NewtonWorkspace ws(sys.n);
    ws.verbose = std::getenv("KUV_VERBOSE") != nullptr;
    return newton_damped(sys, x, lambda, max_iter, 1.0, ws);
}

}  // namespace solver
