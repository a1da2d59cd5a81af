// Backward-Euler stepping and a diagnostic trapezoidal step on a transient start record.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "solver/dc_start.hpp"
#include "solver/mna/newton.hpp"
#include "solver/mna/residual_at.hpp"
#include "solver/number_text.hpp"

namespace solver {
namespace {

// Input voltages are divided by this to become injected currents; for example, 1 V gives 10 mA.
constexpr double kInputOhms = 100.0;

// Node 0 is ground at 0 V; node n is stored at index n − 1 of x.
double voltage(const std::vector<double>& x, Node node) { return node == 0 ? 0.0 : x[node - 1]; }

}  // namespace

// An unknown node name reads as 0 V, the same as ground.
double TransientStart::node_voltage(std::string_view name) const {
    const auto& nodes = circuit.get().nodes;
    const auto it = nodes.find(std::string(name));
    if (it == nodes.end()) return 0.0;
    return voltage(x, it->second);
}

// Each capacitor is replaced for the step by g = C/h together with a source g·(va − vb) taken from
// the current solution. The solve starts from x, and x is replaced only on success.
std::expected<void, std::string> TransientStart::step(double a, double b, double h, unsigned depth) {
    std::vector<Element> e = clone_elements(elements);
    e.push_back(Isrc{input1_node, 0, a / kInputOhms});
    e.push_back(Isrc{input2_node, 0, b / kInputOhms});
    for (const auto& cap : capacitors) {
        const double g = cap.c / h;
        e.push_back(R{cap.a, cap.b, g});
        e.push_back(Isrc{cap.a, cap.b, g * (voltage(x, cap.a) - voltage(x, cap.b))});
    }
    const MnaSystem sys = dc_system(std::move(e), circuit.get().node_count);
    auto r = solve_from(sys, x, 120);
    if (r) {
        x = std::move(*r);
        return {};
    }
    // Six halvings mean the deepest steps are h/64 wide. The error reported is the one from the
    // first failing step at that depth.
    if (depth >= 6) return std::unexpected("transient krok nekonverguje: " + r.error());
    // The first half step advances x, so the second half starts from its result.
    if (auto first = step(a, b, 0.5 * h, depth + 1); !first) return first;
    return step(a, b, 0.5 * h, depth + 1);
}

// Uses g = 2C/dt plus each capacitor's stored current, and drives only input 1. It prints either
// success or the residuals, and never changes start.
void debug_step(const TransientStart& start, double u) {
    std::vector<Element> e = clone_elements(start.elements);
    e.push_back(Isrc{start.input1_node, 0, u / kInputOhms});
    for (std::size_t k = 0; k < start.capacitors.size(); ++k) {
        const auto& cap = start.capacitors[k];
        const double g = 2.0 * cap.c / start.dt;
        e.push_back(R{cap.a, cap.b, g});
        e.push_back(Isrc{cap.a, cap.b,
                         g * (voltage(start.x, cap.a) - voltage(start.x, cap.b)) + start.cap_currents[k]});
    }
    const MnaSystem sys = dc_system(std::move(e), start.circuit.get().node_count);
    const auto r = solve_from(sys, start.x, 120);
    if (r) {
        std::fputs("debug_step: OK\n", stdout);
        return;
    }
    std::printf("debug_step: %s\n", r.error().c_str());
    const auto f = residual_at(sys, start.x);
    std::vector<std::size_t> order(f.size());
    std::iota(order.begin(), order.end(), 0);
    // Largest residual first; a NaN residual counts as the largest of all.
    auto magnitude = [&f](std::size_t i) { return std::isnan(f[i]) ? INFINITY : std::fabs(f[i]); };
    // stable_sort keeps nodes with equal residuals in index order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r2) { return magnitude(l) > magnitude(r2); });
    // At most six nodes are printed.
    for (std::size_t k = 0; k < std::min<std::size_t>(6, order.size()); ++k) {
        const std::size_t i = order[k];
        std::string name;
        // Index i belongs to node i + 1. If no name maps to that node, an empty name is printed.
        for (const auto& [n, node] : start.circuit.get().nodes) {
            if (node == i + 1) name = n;
        }
        std::printf("  uzol %s: f=%s A, v=%s\n", name.c_str(), exp_double(f[i]).c_str(), plain_double(start.x[i]).c_str());
    }
}

}  // namespace solver
