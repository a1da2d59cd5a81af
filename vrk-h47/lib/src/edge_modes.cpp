// Pruning the unexcited modes on the unit circle that rounding lets through.
#include "vrk_h47/edge_modes.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vrk_h47 {
namespace {

// True when |λ| lies within kEdgeModeMargin of 1, on either side.
bool on_circle(double re, double im) { return std::fabs(std::hypot(re, im) - 1.0) <= kEdgeModeMargin; }

// Pruning weight as the decomposition computes it: gain over 1 − |λ|, floored at 1e-15.
double weight(double gain, double re, double im) {
    // With |λ| at or above 1 the margin is zero or negative and the floor applies. Example: a mode
    // at λ = −1 with gain 1e-20 weighs 1e-20 / 1e-15 = 1e-5.
    const double margin = 1.0 - std::hypot(re, im);
    return gain / (margin > 1e-15 ? margin : 1e-15);
}

}  // namespace

std::size_t prune_unexcited_edge_modes(solver::ModalModel& model, const solver::LinearModel& lin) {
    const std::size_t n = model.n;
    // Mismatched sizes leave the model untouched and report 0 moved.
    if (n == 0 || lin.n != n || model.V.size() != n * n || model.V_inv.size() != n * n) return 0;

    // Gains of every mode, pruned ones included: b = V_inv·B, c = C·V.
    std::vector<double> b(n, 0.0);
    std::vector<double> c(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < n; ++k) b[i] += model.V_inv[i * n + k] * lin.B[k];
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j) c[k] += lin.C[j] * model.V[j * n + k];

    double total = std::fabs(lin.D);  // every mode, as the decomposition weighed them
    double off_circle = std::fabs(lin.D);
    for (const solver::ModeEntry& m : model.modes) {
        const std::size_t k = m.index;
        // For a complex pair, coordinates k and k+1 carry its two parts, and the factor 2 counts
        // both conjugates.
        const double gain = m.im != 0.0 ? 2.0 * std::hypot(b[k], b[k + 1]) * std::hypot(c[k], c[k + 1])
                                        : std::fabs(b[k] * c[k]);
        const double w = weight(gain, m.re, m.im);
        // NaN weights are left out of both sums.
        if (std::isnan(w)) continue;
        total += w;
        if (!on_circle(m.re, m.im)) off_circle += w;
    }
    // Example: |D| = 0.5 and off-circle weights summing to 1.5 give off_circle = 2 and a limit of
    // 2e-12.
    const double limit = kEdgeModeGain * off_circle;

    double moved_weight = 0.0;
    const auto before = model.real_modes.size() + model.complex_modes.size();
    std::erase_if(model.real_modes, [&](const solver::RealMode& m) {
        const double gain = std::fabs(m.b * m.c);
        // The negated comparison keeps a mode whose gain is NaN.
        if (!on_circle(m.lambda, 0.0) || !(gain <= limit)) return false;
        moved_weight += weight(gain, m.lambda, 0.0);
        return true;
    });
    std::erase_if(model.complex_modes, [&](const solver::ComplexMode& m) {
        const double gain = 2.0 * std::hypot(m.b_re, m.b_im) * std::hypot(m.c_re, m.c_im);
        if (!on_circle(m.lambda_re, m.lambda_im) || !(gain <= limit)) return false;
        moved_weight += weight(gain, m.lambda_re, m.lambda_im);
        return true;
    });
    const std::size_t moved = before - (model.real_modes.size() + model.complex_modes.size());
    // With nothing moved, the states, register count and run form are left as they were.
    if (moved == 0) return 0;

    // The state vectors are resized to the shortened lists and zeroed, and the register count and
    // run form are rebuilt from them. A complex mode takes two registers.
    model.real_states.assign(model.real_modes.size(), 0.0);
    model.complex_states.assign(model.complex_modes.size(), solver::ComplexState{});
    model.register_count = model.real_modes.size() + 2 * model.complex_modes.size();
    model.run_form = solver::ModalRunForm::from_modes(model.real_modes, model.complex_modes);
    // The moved weight is added as a share of all weights, including the moved ones. The 1e-300
    // floor keeps a zero total from dividing by zero.
    model.pruned_fraction += moved_weight / std::max(total, 1e-300);
    return moved;
}

}  // namespace vrk_h47
