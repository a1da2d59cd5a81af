// Device tests of the block step (predictor check, fast-step fraction) and of the Jacobian reuse.
#include "solver/rt_blocks/device_checks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace solver {
namespace {

// Ground reads 0 V, and node k reads v[k-1].
double at(std::span<const double> v, Node node) noexcept { return node == 0 ? 0.0 : v[node - 1]; }

double diff(std::span<const double> v, Node a, Node b) noexcept { return at(v, a) - at(v, b); }

// Output clamp zone of a two-stage op-amp's internal node: 0 inside ±vmax, ±2 within one volt
// beyond, ±3 further out.
int clamp_zone(double v, double vmax) noexcept {
    const double mag = std::fabs(v);
    const int sign = v < 0.0 ? -1 : 1;
    // With vmax=10, v=9 gives 0, v=10.5 gives 2 and v=-12 gives -3.
    if (mag < vmax) return 0;
    if (mag < vmax + 1.0) return 2 * sign;
    return 3 * sign;
}

// True when x and xp lie on the same piece of the op-amp's law. Both input stages must be
// unlimited, or both limited with the same sign. The internal node must be in the same clamp zone.
// When kdb is nonzero, o−x must have moved less than 5·vdb.
bool opamp2_keeps_pieces(const OpAmp2& op, std::span<const double> x, std::span<const double> xp) noexcept {
    const double u = op.gm * (diff(x, op.p, op.m) + op.voff);
    const double up = op.gm * (diff(xp, op.p, op.m) + op.voff);
    const bool both_inside = std::fabs(u) < op.ilim && std::fabs(up) < op.ilim;
    const bool both_limited = std::fabs(u) >= op.ilim && std::fabs(up) >= op.ilim && (u > 0.0) == (up > 0.0);
    if (!both_inside && !both_limited) return false;
    const double vx = at(x, op.x);
    const double vxp = at(xp, op.x);
    // Without this check a NaN would fall into zone 3, because neither magnitude test holds and
    // the sign is +1, so two NaNs could match.
    if (std::isnan(vx) || std::isnan(vxp)) return false;
    if (clamp_zone(vx, op.vmax) != clamp_zone(vxp, op.vmax)) return false;
    if (op.kdb != 0.0) return std::fabs(diff(x, op.o, op.x) - diff(xp, op.o, op.x)) < 5.0 * op.vdb;
    return true;
}

}  // namespace

// Compares the solved x with the prediction x_pred for one device, using a kind-specific test.
// NlCap is always rejected, and linear kinds are always accepted.
bool predictor_accepts(const Element& element, std::span<const double> x, std::span<const double> x_pred,
                       double predict_tol) noexcept {
    const auto moved = [&](Node a, Node b) { return std::fabs(diff(x, a, b) - diff(x_pred, a, b)); };
    const auto junction = [&](Node a, Node k) {
        if (moved(a, k) < predict_tol) return true;
        // A junction whose voltage barely moved, or that stays below 0.05 V in both solutions, is
        // accepted.
        return diff(x, a, k) < 0.05 && diff(x_pred, a, k) < 0.05;
    };
    switch (kind_of(element)) {
        case ElementKind::Diode: {
            const auto& d = std::get<Diode>(element);
            return junction(d.a, d.k);
        }
        case ElementKind::DiodeRs: {
            const auto& d = std::get<DiodeRs>(element);
            return junction(d.a, d.k);
        }
        case ElementKind::Bjt: {
            const auto& q = std::get<Bjt>(element);
            // A Bjt with lin set is accepted without checking. Otherwise its base-emitter voltage
            // must move less than 3 mV.
            return q.lin.has_value() || moved(q.b, q.e) < 0.003;
        }
        case ElementKind::Pmos: {
            const auto& m = std::get<Pmos>(element);
            return moved(m.g, m.s) < 0.03 && moved(m.d, m.s) < 0.03;
        }
        case ElementKind::Njfet: {
            const auto& j = std::get<Njfet>(element);
            return moved(j.g, j.s) < 0.03 && moved(j.d, j.s) < 0.03;
        }
        case ElementKind::OpAmp: {
            const auto& op = std::get<OpAmp>(element);
            // The scaled input must stay within 1.5 of vmax, and its movement between x and x_pred
            // must stay below 0.1 of vmax.
            return std::fabs(op.gain * diff(x, op.p, op.m) / op.vmax) < 1.5 &&
                   std::fabs(op.gain * moved(op.p, op.m) / op.vmax) < 0.1;
        }
        case ElementKind::OpAmp2:
            return opamp2_keeps_pieces(std::get<OpAmp2>(element), x, x_pred);
        case ElementKind::NlCap:
            return false;
        default:
            return true;
    }
}

// Tests whether a Jacobian formed at x_ref still holds at x. Each device must be unchanged within
// reuse_tol, or off at both points.
bool reuse_accepts(const Element& element, std::span<const double> x, std::span<const double> x_ref,
                   double reuse_tol) noexcept {
    const auto unchanged = [&](Node a, Node b) { return std::fabs(diff(x, a, b) - diff(x_ref, a, b)) < reuse_tol; };
    // The sign s flips the test for PNP transistors, so that off means reverse or weak bias in
    // either polarity.
    const auto off = [&](Node a, Node b, double s) { return s * diff(x, a, b) < 0.3 && s * diff(x_ref, a, b) < 0.3; };
    const auto junction = [&](Node a, Node k) { return unchanged(a, k) || off(a, k, 1.0); };
    switch (kind_of(element)) {
        case ElementKind::Diode: {
            const auto& d = std::get<Diode>(element);
            return junction(d.a, d.k);
        }
        case ElementKind::DiodeRs: {
            const auto& d = std::get<DiodeRs>(element);
            return junction(d.a, d.k);
        }
        case ElementKind::Bjt: {
            const auto& q = std::get<Bjt>(element);
            const double s = q.npn ? 1.0 : -1.0;
            return (unchanged(q.b, q.e) || off(q.b, q.e, s)) && (unchanged(q.b, q.c) || off(q.b, q.c, s));
        }
        case ElementKind::Pmos: {
            const auto& m = std::get<Pmos>(element);
            // Drain-source is given 50 times the tolerance of gate-source.
            return unchanged(m.g, m.s) && std::fabs(diff(x, m.d, m.s) - diff(x_ref, m.d, m.s)) < 50.0 * reuse_tol;
        }
        case ElementKind::Njfet: {
            const auto& j = std::get<Njfet>(element);
            return unchanged(j.g, j.s) && std::fabs(diff(x, j.d, j.s) - diff(x_ref, j.d, j.s)) < 50.0 * reuse_tol;
        }
        case ElementKind::OpAmp: {
            const auto& op = std::get<OpAmp>(element);
            return unchanged(op.p, op.m);
        }
        case ElementKind::OpAmp2: {
            const auto& op = std::get<OpAmp2>(element);
            return unchanged(op.p, op.m);
        }
        case ElementKind::NlCap:
            return false;
        default:
            return true;  // linear elements do not change the Jacobian
    }
}

// Returns the smallest positive fraction t of dx at which any listed OpAmp2 crosses a boundary.
// The boundaries are the input limit ±ilim/gm and the internal node at ±vmax or ±(vmax+1). It
// returns 1 when no boundary lies ahead.
double region_fraction(std::span<const Element> elements, std::span<const std::uint64_t> opamps,
                       std::span<const double> x, std::span<const double> dx) noexcept {
    double nearest = std::numeric_limits<double>::infinity();
    const auto consider = [&nearest](double t) {
        // Fractions at or below 1e-12 are ignored, so a point already on a boundary does not stall
        // at a zero step.
        if (t > 1e-12 && t < nearest) nearest = t;
    };
    for (const std::uint64_t pos : opamps) {
        const auto* op = std::get_if<OpAmp2>(&elements[pos]);
        // Positions that no longer hold an OpAmp2 are skipped.
        if (op == nullptr) continue;
        const double u = diff(x, op->p, op->m) + op->voff + op->xn;
        const double du = diff(dx, op->p, op->m);
        if (du != 0.0) {
            // For example, ilim/gm=0.01, u=0.005 and du=0.01 give t=0.5 here, while the lower
            // bound gives −1.5, which is ignored.
            consider((-op->ilim / op->gm - u) / du);
            consider((op->ilim / op->gm - u) / du);
        }
        const double v = at(x, op->x);
        const double dv = at(dx, op->x);
        if (dv != 0.0) {
            consider((-op->vmax - v) / dv);
            consider((op->vmax - v) / dv);
            consider((-(op->vmax + 1.0) - v) / dv);
            consider(((op->vmax + 1.0) - v) / dv);
        }
    }
    if (!std::isfinite(nearest)) return 1.0;
    // Overshoots the boundary slightly, so the step ends just past it rather than on it. The
    // result is capped at a full step.
    return std::min(nearest * 1.0000001 + 1e-7, 1.0);
}

}  // namespace solver
