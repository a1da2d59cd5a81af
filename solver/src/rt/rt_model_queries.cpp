// Reading the whole-circuit engine: node voltages and names, health, reset, diagnostics.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

#include "solver/mna/fixed_lu.hpp"
#include "solver/rt/rt_model.hpp"

namespace solver {

// Returns 0 for an unknown name, for ground and for a node dropped from the system (map value 0 or
// -1). Otherwise the map value is a 1-based position in x.
double RtModel::node_voltage(std::string_view name) const {
    const auto node = node_index(name);
    if (!node || *node >= node_map.size()) return 0.0;
    const std::int64_t v = node_map[*node];
    return v > 0 ? x[static_cast<std::size_t>(v - 1)] : 0.0;
}

// Builds a temporary std::string for the lookup on each call.
std::optional<Node> RtModel::node_index(std::string_view name) const {
    const auto it = node_names.find(std::string(name));
    if (it == node_names.end()) return std::nullopt;
    return it->second;
}

// False if any entry of x is NaN or infinite; true for an empty x.
bool RtModel::is_finite() const noexcept {
    return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

// Returns to the operating point x_dc. Each companion's history current is recomputed from the
// restored voltages as g times v_across, so it matches the restored state.
void RtModel::reset() {
    x = x_dc;
    x_prev = x_dc;
    x_start = x_dc;
    last_change = std::numeric_limits<double>::infinity();
    for (RtCompanion& c : companions) c.i_hist = c.g * v_across(c);
}

// Linear search over the name map; a node with no name yields an empty string.
std::string RtModel::node_name(Node node) const {
    for (const auto& [name, number] : node_names) {
        if (number == node) return name;
    }
    return {};
}

// k is a value as stored in node_map, so it is 1-based and k = 0 matches ground. Returns an empty
// string when no node maps to k.
std::string RtModel::variable_name(std::uint64_t k) const {
    for (std::size_t m = 0; m < node_map.size(); ++m) {
        if (node_map[m] >= 0 && static_cast<std::uint64_t>(node_map[m]) == k) return node_name(m);
    }
    return {};
}

// Returns the 1-based position and magnitude of the largest entry of ws.dx, or {0, 0.0} when dx is
// empty or all zero. Among equal maxima the first one wins.
std::pair<std::size_t, double> RtModel::largest_step() const {
    std::pair<std::size_t, double> best{0, 0.0};
    for (std::size_t i = 0; i < ws.dx.size(); ++i) {
        const double m = std::abs(ws.dx[i]);
        if (m > best.second) best = {i + 1, m};
    }
    return best;
}

// Compares the analytic Jacobian with forward differences, column by column, and reports the worst
// relative mismatch with its 1-based row and column.
JacobianCheck RtModel::check_jacobian() {
    load_companion_sources();
    const auto n = static_cast<std::size_t>(sys.n);
    std::vector<double> jm(n * n, 0.0), f0(n, 0.0), scratch(n * n, 0.0), f1(n, 0.0);
    eval_mna(sys, x, no_history, 1.0, jm, f0);
    JacobianCheck check;
    std::vector<double> xh = x;
    for (std::size_t c = 0; c < n; ++c) {
        // The step is scaled to the variable: x = 2 gives h = 3e-6, and x = 0 gives 1e-6.
        const double h = (std::abs(x[c]) + 1.0) * 1e-6;
        xh[c] = x[c] + h;
        std::fill(scratch.begin(), scratch.end(), 0.0);
        std::fill(f1.begin(), f1.end(), 0.0);
        eval_mna(sys, xh, no_history, 1.0, scratch, f1);
        // Restored at once, so each column perturbs only one variable.
        xh[c] = x[c];
        for (std::size_t r = 0; r < n; ++r) {
            const double numeric = (f1[r] - f0[r]) / h;
            const double analytic = jm[r * n + c];
            const double diff = std::abs(numeric - analytic);
            // Absolute differences of 1e-7 or less are ignored; the negated test also skips a NaN
            // difference.
            if (!(diff > 1e-7)) continue;
            // The denominator is at least 1e-9, so two near-zero entries cannot blow up the ratio.
            const double rel = diff / std::max({std::abs(analytic), std::abs(numeric), 1e-9});
            if (rel > check.worst) check = JacobianCheck{rel, r + 1, c + 1, analytic, numeric};
        }
    }
    return check;
}

// Times iterations sparse evaluations and as many solves, and reports each per call in
// microseconds. With 0 iterations only the sizes are filled in.
RtBenchmark RtModel::benchmark(std::uint64_t iterations) {
    using Clock = std::chrono::steady_clock;
    const auto per_call_us = [&](Clock::duration d) {
        return std::chrono::duration<double>(d).count() / static_cast<double>(iterations) * 1e6;
    };
    RtBenchmark out;
    out.variables = static_cast<std::size_t>(sys.n);
    out.elements = sys.elements.size();
    if (iterations > 0) {
        const auto t0 = Clock::now();
        for (std::uint64_t i = 0; i < iterations; ++i) eval_mna_sparse(sys, x, 1.0, ws.jm, ws.f, ws.nz_positions);
        const auto t1 = Clock::now();
        out.eval_us = per_call_us(t1 - t0);

        // The copies run inside the timed loop, so solve_us includes them, and every call starts
        // from the same matrix and right-hand side.
        std::vector<double> jm(ws.jm.size()), f(ws.f.size());
        const auto t2 = Clock::now();
        for (std::uint64_t i = 0; i < iterations; ++i) {
            std::copy(ws.jm.begin(), ws.jm.end(), jm.begin());
            std::copy(ws.f.begin(), ws.f.end(), f.begin());
            static_cast<void>(ws.plan->solve(jm, f));
        }
        out.solve_us = per_call_us(Clock::now() - t2);
    }
    out.nonzeros = ws.nz_positions.size();
    return out;
}

}  // namespace solver
