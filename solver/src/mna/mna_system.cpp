// Evaluation of the MNA system: gmin, device stamps with limiting and bypass, reduced stamp.
#include "solver/mna/mna_system.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <variant>

#include "solver/mna/device_laws.hpp"
#include "solver/mna/limiting.hpp"
#include "solver/mna/numeric.hpp"

namespace solver {
namespace {

// Marks an empty bypass memo slot and a history entry with no earlier point; every comparison with
// NaN is false, so a NaN memo never matches and a NaN history skips limiting.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Position of kind T in the element variant.
template <class T, std::size_t I = 0>
constexpr std::size_t index_in_element() {
    // Recurses through the alternatives until one matches, so the first matching index is
    // returned; a kind absent from Element runs past the last alternative and fails to compile.
    if constexpr (std::is_same_v<std::variant_alternative_t<I, Element>, T>) {
        return I;
    } else {
        return index_in_element<T, I + 1>();
    }
}
// A compile-time constant, so eval_core and the history functions can use it as a case label when
// switching on e.index().
template <class T>
inline constexpr std::size_t variant_index = index_in_element<T>();

// Diode with optional junction limiting and the remembered-slope bypass.
// Returns whether the evaluation point was limited.
bool eval_diode(const MnaSystem& sys, std::size_t index, const Diode& d, const StampTarget& t, double* history) {
    const double v = diode_voltage(d, t);
    double v_star = v;
    bool limited = false;
    // With a history, a NaN entry (the first visit) leaves v unlimited, and the entry then takes
    // the point actually used, which the next call limits against.
    if (history != nullptr) {
        const double h = history[index];
        if (!std::isnan(h)) v_star = junction_limit(v, h, d.n * kVt, d.is_);
        history[index] = v_star;
        limited = !(v_star == v);  // a NaN junction voltage counts as limited
    }
    // Bypass applies only at an unlimited point, and only after set_bypass_tolerance has sized the
    // cache to the element list.
    const bool bypass = v_star == v && sys.bypass_tol > 0.0 && index < sys.bypass_cache.size();
    if (bypass) {
        BypassMemo& memo = sys.bypass_cache[index];
        // A fresh memo holds NaN in slot 0, so this test fails and the first visit always
        // evaluates the law.
        if (std::fabs(v - memo[0]) <= sys.bypass_tol) {
            // First-order reuse of the stored linearisation: with v0 = 0.6, i = 1e-3 and g = 0.04,
            // v = 0.6005 stamps 1e-3 + 0.04·0.0005 = 1.02e-3 with slope 0.04.
            t.two_terminal(d.a, d.k, memo[3] + memo[4] * (v - memo[0]), memo[4]);
            return limited;
        }
    }
    const BranchEval b = diode_law(d, v, v_star);
    t.two_terminal(d.a, d.k, b.i, b.g);
    // The diode memo uses slots 0, 3 and 4 (voltage, current, slope), and only unlimited
    // evaluations refresh it.
    if (bypass) {
        BypassMemo& memo = sys.bypass_cache[index];
        memo[0] = v;
        memo[3] = b.i;
        memo[4] = b.g;
    }
    return limited;
}

// Pmos with the remembered-linearisation bypass; never across a role swap.
void eval_pmos(const MnaSystem& sys, std::size_t index, const Pmos& p, const StampTarget& t) {
    const double vd = t.v(p.d);
    const double vg = t.v(p.g);
    const double vs = t.v(p.s);
    if (sys.bypass_tol > 0.0 && index < sys.bypass_cache.size()) {
        BypassMemo& memo = sys.bypass_cache[index];
        // The terminal with the higher voltage acts as the source; vd > vs makes the drain that
        // terminal.
        const bool swapped = vd > vs;
        const double tol = sys.bypass_tol;
        // Slot 6 holds the stored orientation as 1 or 0; a fresh memo's NaN equals neither, so the
        // first visit evaluates, and a change of orientation always forces a full evaluation.
        if (memo[6] == (swapped ? 1.0 : 0.0) && std::fabs(vd - memo[0]) <= tol && std::fabs(vg - memo[1]) <= tol &&
            std::fabs(vs - memo[2]) <= tol) {
            const Node high = swapped ? p.d : p.s;
            const Node low = swapped ? p.s : p.d;
            const double vh = swapped ? vd : vs;
            const double vl = swapped ? vs : vd;
            const double u = vh - vl;
            const double vsg = vh - vg;
            // The high-to-low voltage at the stored point, taken in the same orientation as u.
            const double uc = swapped ? memo[0] - memo[2] : memo[2] - memo[0];
            const double gm = memo[4];
            const double gds = memo[5];
            // Current ≈ i0 + gds·Δu + gm·Δvsg, with slot 7 holding the stored source-gate voltage;
            // the stored gm and gds are stamped unchanged.
            stamp_pmos(t, high, p.g, low, memo[3] + gds * (u - uc) + gm * (vsg - memo[7]), gm, gds);
            return;
        }
        const PmosEval e = pmos_law(p, vd, vg, vs, sys.pmos_symmetric);
        stamp_pmos(t, e.high, p.g, e.low, e.i, e.gm, e.gds);
        // Memo layout: vd, vg, vs, current, gm, gds, orientation flag, vsg.
        memo = {vd, vg, vs, e.i, e.gm, e.gds, e.swapped ? 1.0 : 0.0, e.vsg};
        return;
    }
    const PmosEval e = pmos_law(p, vd, vg, vs, sys.pmos_symmetric);
    stamp_pmos(t, e.high, p.g, e.low, e.i, e.gm, e.gds);
}

// Adds a dense k×k block and source vector over red.nodes: each non-ground row gets its g entries
// in the Jacobian and λ·s[i] + Σ g·v(c) in the residual; for nodes {0, 3}, only g[1·2 + 1] = g[3]
// is stamped.
void stamp_reduced(const ReducedStamp& red, const StampTarget& t, double lambda) {
    const std::size_t k = red.nodes.size();
    assert(red.g.size() >= k * k && red.s.size() >= k);
    for (std::size_t i = 0; i < k; ++i) {
        const Node r = red.nodes[i];
        if (r == 0) continue;
        double acc = lambda * red.s[i];
        for (std::size_t j = 0; j < k; ++j) {
            const Node c = red.nodes[j];
            if (c == 0) continue;
            const double g = red.g[i * k + j];
            t.add_jm(r, c, g);
            acc += g * t.v(c);
        }
        t.add_f(r, acc);
    }
}

// Marks every Jacobian position the law of `e` can write at some voltages.
// A device that is off on the first evaluation (a saturated op-amp, a channel
// far below threshold, an underflowed junction, an input stage at its current
// limit) writes zeros or skips its entries there; recording only the nonzero
// values would leave those positions uncleared once the device conducts.
template <class Mark>
void mark_element_pattern(const Element& e, Mark&& mark) {
    // Marks every row × column pair, e.g. nine positions for a Bjt's three terminals.
    const auto block = [&](std::initializer_list<Node> rows, std::initializer_list<Node> cols) {
        for (const Node r : rows) {
            for (const Node c : cols) mark(r, c);
        }
    };
    std::visit(
        [&](const auto& el) {
            using T = std::decay_t<decltype(el)>;
            if constexpr (std::is_same_v<T, Isrc> || std::is_same_v<T, Noise> || std::is_same_v<T, Noise1f>) {
                // Sources write no Jacobian entry.
            } else if constexpr (std::is_same_v<T, R> || std::is_same_v<T, NlCap>) {
                block({el.a, el.b}, {el.a, el.b});
            } else if constexpr (std::is_same_v<T, Diode> || std::is_same_v<T, DiodeRs>) {
                block({el.a, el.k}, {el.a, el.k});
            } else if constexpr (std::is_same_v<T, Bjt>) {
                block({el.c, el.b, el.e}, {el.c, el.b, el.e});
            } else if constexpr (std::is_same_v<T, Pmos> || std::is_same_v<T, Njfet>) {
                block({el.d, el.s}, {el.d, el.g, el.s});
            } else if constexpr (std::is_same_v<T, OpAmp>) {
                // An OpAmp writes only its output row.
                block({el.o}, {el.o, el.p, el.m});
            } else if constexpr (std::is_same_v<T, OpAmp2>) {
                block({el.x}, {el.p, el.m, el.x});
                block({el.o}, {el.o, el.x});
            } else {
                // Any element kind without a branch here fails to compile, so a new kind needs its
                // pattern added before it can be built.
                static_assert(std::is_same_v<T, Gyr>);
                block({el.a, el.b}, {el.c, el.d});
                block({el.c, el.d}, {el.a, el.b});
            }
        },
        e);
}

// Which elements an evaluation visits.
enum class Visit : bool { All, SkipResistors };

// The shared body of the evaluations; `history` may be null.
bool eval_core(const MnaSystem& sys, std::span<const double> x, double* history, double lambda, std::span<double> jm,
               std::span<double> f, bool with_gmin, Visit visit = Visit::All) {
    const std::size_t n = sys.n;
    assert(x.size() >= n && f.size() >= n && jm.size() >= n * n);
    const StampTarget t{x.data(), jm.data(), f.data(), n};
    // A conductance kGmin from every node to ground: kGmin on each diagonal and kGmin·x[i] in the
    // residual.
    if (with_gmin) {
        for (std::size_t i = 0; i < n; ++i) {
            jm[i * n + i] += kGmin;
            f[i] += kGmin * x[i];
        }
    }
    const LawFlags flags{sys.fast, sys.pmos_symmetric, sys.njfet_gate_drain};
    bool limited = false;
    const Element* elements = sys.elements.data();
    const std::size_t count = sys.elements.size();
    // One switch on the kind per element: the common kinds are stamped here directly,
    // the rest through the general law dispatch.
    for (std::size_t i = 0; i < count; ++i) {
        const Element& e = elements[i];
        switch (e.index()) {
            case variant_index<R>:
                // With SkipResistors no resistor is stamped.
                if (visit == Visit::All) stamp_resistor(*std::get_if<R>(&e), t);
                break;
            case variant_index<Diode>:
                // The call comes first so that a limited earlier device cannot short-circuit this
                // diode's evaluation and history update.
                limited = eval_diode(sys, i, *std::get_if<Diode>(&e), t, history) || limited;
                break;
            case variant_index<Pmos>:
                eval_pmos(sys, i, *std::get_if<Pmos>(&e), t);
                break;
            case variant_index<OpAmp>: {
                const OpAmp& op = *std::get_if<OpAmp>(&e);
                // Without history the op-amp is stamped at its own drive, with no limiting.
                if (history == nullptr) {
                    stamp_opamp(op, t, std::nullopt);
                    break;
                }
                const double u = opamp_drive(op, t);
                double u_star = u;
                const double h = history[i];
                if (!std::isnan(h)) {
                    const DriveLimit dl = drive_limit(u, h);
                    u_star = dl.u;
                    limited = limited || dl.limited;
                }
                // The history takes the drive used for the stamp, not the raw one.
                history[i] = u_star;
                stamp_opamp(op, t, u_star);
                break;
            }
            case variant_index<Isrc>: {
                const Isrc& src = *std::get_if<Isrc>(&e);
                // lambda scales each source current, as it scales the reduced stamp's source
                // vector.
                stamp_injection(t, src.a, src.b, lambda * src.i);
                break;
            }
            default:
                stamp_element(e, t, flags, lambda);
                break;
        }
    }
    // The reduced block is added after all elements, into the same target.
    if (sys.reduced.has_value()) stamp_reduced(*sys.reduced, t, lambda);
    return limited;
}

}  // namespace

// The memo vector runs parallel to elements; a non-positive tolerance or an empty element list
// clears it, which turns bypass off, since every index then fails the size test.
void MnaSystem::set_bypass_tolerance(double tol) {
    bypass_tol = tol;
    // Refilled in place: a memo of the same length as before needs no allocation.
    if (tol > 0.0 && !elements.empty()) {
        BypassMemo empty;
        empty.fill(kNaN);
        bypass_cache.assign(elements.size(), empty);
    } else {
        bypass_cache.clear();
    }
}

// Only gmin on the diagonal plus resistor stamps; nodes are 1-based and ground (0) entries are
// dropped, so a resistor from node 1 to ground adds g only at out[0].
void MnaSystem::conductance_matrix(std::vector<double>& out) const {
    out.assign(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) out[i * n + i] += kGmin;
    const auto add = [&](Node r, Node c, double g) {
        if (r != 0 && c != 0) out[(r - 1) * n + (c - 1)] += g;
    };
    for (const Element& e : elements) {
        if (const auto* r = std::get_if<R>(&e)) {
            add(r->a, r->a, r->g);
            add(r->b, r->b, r->g);
            add(r->a, r->b, -r->g);
            add(r->b, r->a, -r->g);
        }
    }
}

// Adds into jm and f without clearing them; an empty history evaluates without limiting. Returns
// whether any device was limited.
bool eval_mna(const MnaSystem& sys, std::span<const double> x, std::span<double> history, double lambda,
              std::span<double> jm, std::span<double> f) {
    double* hist = nullptr;
    if (!history.empty()) {
        assert(history.size() >= sys.elements.size());
        hist = history.data();
    }
    return eval_core(sys, x, hist, lambda, jm, f, true);
}

// Like eval_mna but without gmin and without limiting.
void eval_mna_block(const MnaSystem& sys, std::span<const double> x, double lambda, std::span<double> jm,
                    std::span<double> f) {
    eval_core(sys, x, nullptr, lambda, jm, f, false);
}

// Also without gmin and limiting, and with resistors left out.
void eval_mna_devices(const MnaSystem& sys, std::span<const double> x, double lambda, std::span<double> jm,
                      std::span<double> f) {
    eval_core(sys, x, nullptr, lambda, jm, f, false, Visit::SkipResistors);
}

// positions is the list of Jacobian entries to clear: on later calls only those and f are zeroed;
// the first call (empty list) clears all of jm and fills the list in ascending order.
void eval_mna_sparse(const MnaSystem& sys, std::span<const double> x, double lambda, std::span<double> jm,
                     std::span<double> f, std::vector<std::uint64_t>& positions) {
    const std::size_t n = sys.n;
    assert(f.size() >= n && jm.size() >= n * n);
    std::fill_n(f.begin(), n, 0.0);
    if (!positions.empty()) {
        for (const std::uint64_t p : positions) {
            assert(p < jm.size());
            jm[p] = 0.0;
        }
        eval_core(sys, x, nullptr, lambda, jm, f, true);
        return;
    }
    // First use: clear everything, evaluate, and remember where entries landed,
    // together with every position a device can reach at other voltages (the
    // reduced stamp is constant, so its values already show its positions).
    std::fill_n(jm.begin(), n * n, 0.0);
    eval_core(sys, x, nullptr, lambda, jm, f, true);
    std::vector<bool> reachable(n * n, false);
    const auto mark = [&](Node r, Node c) {
        if (r != 0 && c != 0) reachable[(r - 1) * n + (c - 1)] = true;
    };
    for (const Element& e : sys.elements) mark_element_pattern(e, mark);
    for (std::size_t p = 0; p < n * n; ++p) {
        if (jm[p] != 0.0 || std::isnan(jm[p]) || reachable[p]) positions.push_back(p);
    }
}

// If any diode or op-amp would be evaluated away from x, returns false with history unchanged;
// otherwise writes history as eval_core would and returns true.
bool evaluation_unlimited_at(const MnaSystem& sys, std::span<const double> x, std::span<double> history) {
    const std::size_t count = sys.elements.size();
    assert(history.size() >= count);
    const StampTarget t{x.data(), nullptr, nullptr, sys.n};
    const Element* elements = sys.elements.data();
    // The evaluation point of every limited kind, as eval_core chooses it; x itself or nothing.
    const auto point_is_x = [&](std::size_t i, double& value) {
        const Element& e = elements[i];
        const double h = history[i];
        switch (e.index()) {
            case variant_index<Diode>: {
                const Diode& d = *std::get_if<Diode>(&e);
                value = diode_voltage(d, t);
                const double v_star = std::isnan(h) ? value : junction_limit(value, h, d.n * kVt, d.is_);
                // A NaN junction voltage counts as limited; equal bits keep the history exact.
                return v_star == value && std::bit_cast<std::uint64_t>(v_star) == std::bit_cast<std::uint64_t>(value);
            }
            case variant_index<OpAmp>: {
                value = opamp_drive(*std::get_if<OpAmp>(&e), t);
                // No earlier point means no limiting, as in eval_core.
                if (std::isnan(h)) return true;
                const DriveLimit dl = drive_limit(value, h);
                return !dl.limited && std::bit_cast<std::uint64_t>(dl.u) == std::bit_cast<std::uint64_t>(value);
            }
            default:
                return true;
        }
    };
    double value = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!point_is_x(i, value)) return false;
    }
    // Every point is x itself: the history takes the present junction voltages and drives.
    for (std::size_t i = 0; i < count; ++i) {
        const Element& e = elements[i];
        if (const auto* d = std::get_if<Diode>(&e)) {
            history[i] = diode_voltage(*d, t);
        } else if (const auto* op = std::get_if<OpAmp>(&e)) {
            history[i] = opamp_drive(*op, t);
        }
    }
    return true;
}

// Overwrites every entry: diodes get their junction voltage, op-amps their drive, every other kind
// NaN; the resize fills new slots with NaN before that.
void update_limit_history(const MnaSystem& sys, std::span<const double> x, std::vector<double>& history) {
    const std::size_t count = sys.elements.size();
    history.resize(count, kNaN);
    const StampTarget t{x.data(), nullptr, nullptr, sys.n};
    const Element* elements = sys.elements.data();
    double* h = history.data();
    for (std::size_t i = 0; i < count; ++i) {
        const Element& e = elements[i];
        switch (e.index()) {
            case variant_index<Diode>:
                h[i] = diode_voltage(*std::get_if<Diode>(&e), t);
                break;
            case variant_index<OpAmp>:
                h[i] = opamp_drive(*std::get_if<OpAmp>(&e), t);
                break;
            default:
                h[i] = kNaN;
                break;
        }
    }
}

}  // namespace solver
