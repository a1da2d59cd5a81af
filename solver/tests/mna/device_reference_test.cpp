// Every device law against an independent long-double transcription of the
// same equations: catches a wrong sign, constant or region formula that a
// finite-difference check of the law against itself cannot see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "solver/mna/device_laws.hpp"

namespace solver {
namespace {

using LD = long double;
// The thermal voltage is written out here rather than taken from the laws, so a different constant
// there shows up as a mismatch.
constexpr LD kVtRef = 0.02585L;

// Mirrors StampTarget in long double. F and J add into f and jm, and anything on node 0 (ground)
// is dropped.
struct Ref {
    std::vector<LD> f;
    std::vector<LD> jm;
    std::size_t n;
    // This is a pointer into the caller's vector, so that vector must outlive the Ref.
    const std::vector<double>* x;
    explicit Ref(const std::vector<double>& xv) : f(xv.size(), 0.0L), jm(xv.size() * xv.size(), 0.0L), n(xv.size()), x(&xv) {}
    // Node k reads x[k-1], and ground reads 0.
    LD v(Node k) const { return k == 0 ? 0.0L : static_cast<LD>((*x)[k - 1]); }
    void F(Node k, LD i) {
        if (k != 0) f[k - 1] += i;
    }
    void J(Node r, Node c, LD g) {
        if (r != 0 && c != 0) jm[(r - 1) * n + (c - 1)] += g;
    }
    // Two-terminal stamp: current i leaves a and enters b, with conductance g on the diagonals and
    // −g off them.
    void two(Node a, Node b, LD i, LD g) {
        F(a, i);
        F(b, -i);
        J(a, a, g);
        J(b, b, g);
        J(a, b, -g);
        J(b, a, -g);
    }
};

// e is the value and d its derivative.
struct Es {
    LD e, d;
};
// Above u = 40 the exponential continues along its tangent, so value and slope stay continuous.
// For example, lexp(41) gives e^40·2 with slope e^40.
Es lexp(LD u) {
    if (u > 40.0L) return {std::exp(40.0L) * (u - 39.0L), std::exp(40.0L)};
    return {std::exp(u), std::exp(u)};
}
// Softplus w·ln(1 + e^z) with slope σ(z). Because z is a voltage divided by w, d is the derivative
// with respect to that voltage. Above z = 30 the value is taken as z·w with slope 1.
Es soft(LD z, LD w) {
    if (z > 30.0L) return {z * w, 1.0L};
    return {w * std::log1p(std::exp(z)), std::exp(z) / (1.0L + std::exp(z))};
}
// Solves w + ln w = x (the Wright omega function) by Halley iteration. It starts from x − ln x
// when x > 1 and from e^x otherwise.
LD omega(LD x) {
    LD w = x > 1.0L ? x - std::log(x) : std::exp(x);
    for (int i = 0; i < 100; ++i) {
        const LD r = w + std::log(w) - x;
        // Halley step: r divided by f′ + r/(2·f′·w²), where f′ = 1 + 1/w and f″ = −1/w².
        LD next = w - r / ((1.0L / w + 1.0L) + r / (2.0L * (1.0L / w + 1.0L) * w * w));
        // A step to zero or below, or to NaN, halves w instead, which keeps ln w defined.
        if (!(next > 0.0L)) next = w / 2.0L;
        if (next == w) break;
        w = next;
    }
    return w;
}
// Returns 0 at 0, so a clipped i1 that is exactly 0 stays 0.
LD sgn(LD x) { return x > 0 ? 1.0L : (x < 0 ? -1.0L : 0.0L); }

// The law is evaluated at vs (the eval point, if given) and extended linearly to the real v as
// i(vs) + g·(v − vs). The Jacobian is g at vs.
void ref_diode(Ref& r, const Diode& d, std::optional<double> at) {
    const LD v = r.v(d.a) - r.v(d.k);
    const LD vs = at ? static_cast<LD>(*at) : v;
    const LD nvt = static_cast<LD>(d.n) * kVtRef;
    const Es e = lexp(vs / nvt);
    LD i = d.is_ * (e.e - 1.0L);
    LD g = d.is_ * e.d / nvt;
    // The breakdown branch subtracts the mirrored exponential at −v − vz. Its slope adds to g,
    // because d/dv of −(e^((−v−vz)/nVt)) is positive.
    if (d.vz) {
        const Es b = lexp((-vs - static_cast<LD>(*d.vz)) / nvt);
        i -= d.is_ * (b.e - 1.0L);
        g += d.is_ * b.d / nvt;
    }
    r.two(d.a, d.k, i + g * (v - vs), g);
}

// Works in npn coordinates. s = −1 negates both voltages and all three terminal currents for a
// pnp.
void ref_bjt(Ref& r, const Bjt& q) {
    const LD s = q.npn ? 1.0L : -1.0L;
    const LD vbe = s * (r.v(q.b) - r.v(q.e));
    const LD vbc = s * (r.v(q.b) - r.v(q.c));
    const LD nvt = static_cast<LD>(q.nf) * kVtRef;
    // The frozen point is used only when both entries are finite. Otherwise the device is
    // evaluated at its own voltages.
    const bool lin = q.lin && std::isfinite(q.lin->first) && std::isfinite(q.lin->second);
    const LD pbe = lin ? static_cast<LD>(q.lin->first) : vbe;
    const LD pbc = lin ? static_cast<LD>(q.lin->second) : vbc;
    const LD is = q.is_;
    const Es eb = lexp(pbe / nvt);
    const Es ec = lexp(pbc / nvt);
    const LD ict = is * (eb.e - ec.e);
    const LD ibe = is / q.bf * (eb.e - 1.0L);
    const LD ibc = is / q.br * (ec.e - 1.0L);
    LD ic = ict - ibc;
    LD ib = ibe + ibc;
    const LD icbe = is * eb.d / nvt;
    // ic = ict − ibc, so the vbc slope combines the transport term and the reverse base term.
    const LD icbc = -is * ec.d / nvt - is / q.br * ec.d / nvt;
    const LD ibbe = is / q.bf * eb.d / nvt;
    const LD ibbc = is / q.br * ec.d / nvt;
    // First-order Taylor expansion about the frozen point. The slopes come from pbe and pbc, so
    // the Jacobian does not move with the voltages.
    if (lin) {
        ic += icbe * (vbe - pbe) + icbc * (vbc - pbc);
        ib += ibbe * (vbe - pbe) + ibbc * (vbc - pbc);
    }
    r.F(q.c, s * ic);
    r.F(q.b, s * ib);
    // The emitter carries −(ic + ib), so the three terminal currents sum to zero.
    r.F(q.e, -s * (ic + ib));
    // ∂(s·F)/∂v: vbe and vbc carry s as well, so the sign cancels.
    const auto row = [&](Node t, LD a, LD b) {
        r.J(t, q.b, a + b);
        r.J(t, q.e, -a);
        r.J(t, q.c, -b);
    };
    row(q.c, icbe, icbc);
    row(q.b, ibbe, ibbc);
    row(q.e, -(icbe + ibbe), -(icbc + ibbc));
    // Shot-noise samples scale sqrt(nq·|I|) and enter only the residual. The emitter takes their
    // negative sum, so the currents still balance.
    if (q.nq > 0) {
        const LD nc = q.xc * std::sqrt(q.nq * std::fabs(ict));
        const LD nb = q.xb * std::sqrt(q.nq * std::fabs(ibe));
        r.F(q.c, nc);
        r.F(q.b, nb);
        r.F(q.e, -(nc + nb));
    }
}

void ref_pmos(Ref& r, const Pmos& p, bool symmetric) {
    // The higher of d and s acts as source. On equal voltages s keeps that role, so u ≥ 0.
    const bool sw = r.v(p.d) > r.v(p.s);
    const Node hi = sw ? p.d : p.s;
    const Node lo = sw ? p.s : p.d;
    const LD w = 2.5L * kVtRef;
    const LD vsg = r.v(hi) - r.v(p.g);
    const LD u = r.v(hi) - r.v(lo);
    const LD m = 1.0L + p.lambda * u;
    // vt is negative, so vsg + vt is vsg − |vt|. The softplus over 2.5·Vt smooths the overdrive
    // s.e through threshold.
    const Es s = soft((vsg + p.vt) / w, w);
    LD I, gm, gds;
    // The symmetric form takes the difference of source-side and drain-side squares, with no
    // region split.
    if (symmetric) {
        const Es d = soft((r.v(lo) - r.v(p.g) + p.vt) / w, w);
        I = 0.5L * p.kp * (s.e * s.e - d.e * d.e) * m;
        gm = (s.d * s.e - d.d * d.e) * p.kp * m;
        gds = 0.5L * p.kp * (s.e * s.e - d.e * d.e) * p.lambda + d.e * p.kp * d.d * m;
    } else if (u < s.e) {
        I = p.kp * (s.e * u - 0.5L * u * u) * m;
        gm = s.d * p.kp * u * m;
        gds = p.lambda * p.kp * (s.e * u - 0.5L * u * u) + (s.e - u) * p.kp * m;
    } else {
        I = 0.5L * p.kp * s.e * s.e * m;
        gm = s.d * p.kp * s.e * m;
        gds = p.lambda * 0.5L * p.kp * s.e * s.e;
    }
    // Current leaves hi and enters lo. hi's row has +(gm + gds) on itself, −gm on the gate and
    // −gds on lo.
    r.F(hi, I);
    r.F(lo, -I);
    r.J(hi, hi, gm + gds);
    r.J(hi, p.g, -gm);
    r.J(hi, lo, -gds);
    r.J(lo, hi, -(gm + gds));
    r.J(lo, p.g, gm);
    r.J(lo, lo, gds);
}

void ref_diode_rs(Ref& r, const DiodeRs& d) {
    const LD v = r.v(d.a) - r.v(d.k);
    const LD nvt = static_cast<LD>(d.n) * kVtRef;
    const LD is = d.is_;
    const LD rs = d.rs;
    // Closed form of i = is·(e^((v − i·rs)/nVt) − 1) through the Wright omega function.
    const LD w = omega((is * rs + v) / nvt + std::log(is * rs / nvt));
    // Current is nVt/rs·ω − is. Since ω′ = ω/(1+ω), the conductance is ω/((1+ω)·rs).
    r.two(d.a, d.k, nvt / rs * w - is, w / ((1.0L + w) * rs));
}

void ref_njfet(Ref& r, const Njfet& j, bool gate_drain) {
    // Widths below 1 mV, including 0, are raised to 1 mV.
    const LD W = std::max(static_cast<LD>(j.ns), 0.001L);
    // With B = 2β, ½·B·veff² equals β·veff².
    const LD B = 2.0L * j.beta;
    // A drain below the source swaps the two roles, so current still runs from the effective drain
    // to the effective source.
    const bool sw = r.v(j.d) < r.v(j.s);
    const Node src = sw ? j.d : j.s;
    const Node drn = sw ? j.s : j.d;
    const Es s = soft((r.v(j.g) - r.v(src) - j.vp) / W, W);
    const LD u = r.v(drn) - r.v(src);
    const LD m = 1.0L + j.lambda * u;
    LD I, gm, gds;
    if (gate_drain) {
        const Es d = soft((r.v(j.g) - r.v(drn) - j.vp) / W, W);
        I = 0.5L * B * (s.e * s.e - d.e * d.e) * m;
        gm = (s.d * s.e - d.d * d.e) * B * m;
        gds = j.lambda * 0.5L * B * (s.e * s.e - d.e * d.e) + d.e * B * d.d * m;
    } else if (u < s.e) {
        I = B * (s.e * u - 0.5L * u * u) * m;
        gm = s.d * B * u * m;
        gds = j.lambda * B * (s.e * u - 0.5L * u * u) + (s.e - u) * B * m;
    } else {
        I = 0.5L * B * s.e * s.e * m;
        gm = s.d * B * s.e * m;
        gds = j.lambda * 0.5L * B * s.e * s.e;
    }
    r.F(drn, I);
    r.F(src, -I);
    r.J(drn, drn, gds);
    r.J(drn, j.g, gm);
    r.J(drn, src, -(gds + gm));
    r.J(src, drn, -gds);
    r.J(src, j.g, -gm);
    r.J(src, src, gds + gm);
    // The channel-noise sample scales with sqrt(m·B·nb·veff) and enters the residual only.
    if (j.nb > 0) {
        const LD it = j.xn * std::sqrt(m * B * j.nb * s.e);
        r.F(drn, it);
        r.F(src, -it);
    }
}

void ref_opamp(Ref& r, const OpAmp& op, std::optional<double> at) {
    const LD u = op.gain * (r.v(op.p) - r.v(op.m)) / op.vmax;
    // With an eval point, tanh is taken at us and the output is extended linearly to the real
    // drive u. The Jacobian uses the slope at us.
    const LD us = at ? static_cast<LD>(*at) : u;
    const LD t = std::tanh(us);
    const LD w = op.vmax * t + op.vmax * (1.0L - t * t) * (u - us);
    // A grounded output stamps nothing.
    if (op.o == 0) return;
    r.F(op.o, op.gout * (r.v(op.o) - w));
    r.J(op.o, op.o, op.gout);
    r.J(op.o, op.p, -op.gout * op.gain * (1.0L - t * t));
    r.J(op.o, op.m, op.gout * op.gain * (1.0L - t * t));
}

void ref_opamp2(Ref& r, const OpAmp2& op) {
    LD i1 = op.gm * ((r.v(op.p) - r.v(op.m)) + op.voff + op.xn);
    // Equality |i1| = ilim already counts as limited. Once limited, i1 becomes ±ilim and loses its
    // input derivatives.
    const bool linear = op.ilim > std::fabs(i1);
    if (!linear) i1 = op.ilim * sgn(i1);
    const LD vx = r.v(op.x);
    if (op.x != 0) {
        r.F(op.x, -i1);
        if (linear) {
            r.J(op.x, op.p, -op.gm);
            r.J(op.x, op.m, op.gm);
        }
        // Beyond 1 + vmax, a pull-back of gm per volt of excess acts on node x.
        if (std::fabs(vx) > 1.0L + op.vmax) {
            r.F(op.x, op.gm * (vx - (1.0L + op.vmax) * sgn(vx)));
            r.J(op.x, op.x, op.gm);
        }
    }
    if (op.o != 0) {
        // The output follows vx only while |vx| < vmax. Otherwise it follows ±vmax and has no x
        // derivative.
        const bool inside = op.vmax > std::fabs(vx);
        const LD c = inside ? vx : op.vmax * sgn(vx);
        const LD e = r.v(op.o) - c;
        const LD t = std::tanh(e / op.vdb);
        r.F(op.o, op.gout * (e - op.vdb * op.kdb * t) + op.inj);
        // Near e = 0 the dead band lowers the output conductance to gout·(1 − kdb). It recovers to
        // gout as |e| grows past vdb.
        const LD g = op.gout * (1.0L - op.kdb * (1.0L - t * t));
        r.J(op.o, op.o, g);
        if (inside) r.J(op.o, op.x, -g);
    }
}

// Cross-coupled only: ports a–b and c–d each respond to the other port's voltage, with opposite
// signs.
void ref_gyr(Ref& r, const Gyr& y) {
    const LD vcd = r.v(y.c) - r.v(y.d);
    const LD vab = r.v(y.a) - r.v(y.b);
    r.F(y.a, y.g * vcd);
    r.F(y.b, -y.g * vcd);
    r.F(y.c, -y.g * vab);
    r.F(y.d, y.g * vab);
    r.J(y.a, y.c, y.g);
    r.J(y.a, y.d, -y.g);
    r.J(y.b, y.c, -y.g);
    r.J(y.b, y.d, y.g);
    r.J(y.c, y.a, -y.g);
    r.J(y.c, y.b, y.g);
    r.J(y.d, y.a, y.g);
    r.J(y.d, y.b, -y.g);
}

void ref_nlcap(Ref& r, const NlCap& c) {
    const LD v = r.v(c.a) - r.v(c.b);
    LD q, dq;
    // Only a positive q_sat saturates the charge through tanh. Zero or negative q_sat gives a
    // linear charge c0·v.
    if (c.q_sat > 0) {
        const LD t = std::tanh(c.c0 * v / c.q_sat);
        q = c.q_sat * t;
        dq = c.c0 * (1.0L - t * t);
    } else {
        q = c.c0 * v;
        dq = c.c0;
    }
    // Companion stamp: k·(q − q_prev) − i_prev with conductance k·dq/dv.
    r.two(c.a, c.b, c.k * (q - c.q_prev) - c.i_prev, c.k * dq);
}

Ref reference(const Element& e, const std::vector<double>& x, const LawFlags& flags, double lambda,
              std::optional<double> at) {
    Ref r(x);
    // Types not named in any branch fall through to ref_nlcap. Isrc is scaled by lambda, while
    // Noise and Noise1f are not.
    std::visit(
        [&](const auto& el) {
            using T = std::decay_t<decltype(el)>;
            if constexpr (std::is_same_v<T, R>) {
                r.two(el.a, el.b, el.g * (r.v(el.a) - r.v(el.b)), el.g);
            } else if constexpr (std::is_same_v<T, Diode>) {
                ref_diode(r, el, at);
            } else if constexpr (std::is_same_v<T, Bjt>) {
                ref_bjt(r, el);
            } else if constexpr (std::is_same_v<T, Pmos>) {
                ref_pmos(r, el, flags.pmos_symmetric);
            } else if constexpr (std::is_same_v<T, DiodeRs>) {
                ref_diode_rs(r, el);
            } else if constexpr (std::is_same_v<T, Njfet>) {
                ref_njfet(r, el, flags.njfet_gate_drain);
            } else if constexpr (std::is_same_v<T, OpAmp>) {
                ref_opamp(r, el, at);
            } else if constexpr (std::is_same_v<T, OpAmp2>) {
                ref_opamp2(r, el);
            } else if constexpr (std::is_same_v<T, Isrc>) {
                r.F(el.a, -lambda * static_cast<LD>(el.i));
                r.F(el.b, lambda * static_cast<LD>(el.i));
            } else if constexpr (std::is_same_v<T, Noise> || std::is_same_v<T, Noise1f>) {
                r.F(el.a, -static_cast<LD>(el.x));
                r.F(el.b, static_cast<LD>(el.x));
            } else if constexpr (std::is_same_v<T, Gyr>) {
                ref_gyr(r, el);
            } else {
                ref_nlcap(r, el);
            }
        },
        e);
    return r;
}

struct RefCase {
    const char* name;
    Element element;
    std::vector<double> x;
    LawFlags flags{};
    std::optional<double> at{};
    double lambda = 1.0;
};

Noise1f flicker_at(double x) {
    Noise1f s{1, 2, 1e-12, 0.0, 0.0, {}, 0.0};
    s.x = x;
    return s;
}

TEST(DeviceReference, EveryLawMatchesALongDoubleTranscription) {
    const Diode diode{1, 2, 1e-14, 1.0, std::nullopt};
    const Diode zener{1, 2, 1e-14, 1.2, 5.1};
    const Bjt npn{1, 2, 3, 1e-14, 1.1, 200.0, 5.0, true, 0.0, 0.0, 0.0, std::nullopt};
    Bjt pnp = npn;
    pnp.npn = false;
    Bjt lin = npn;
    lin.lin = std::pair{0.6, -4.0};
    Bjt noisy = pnp;
    noisy.nq = 3.2e-19;
    noisy.xc = 1.3;
    noisy.xb = -0.7;
    const Pmos pmos{1, 2, 3, 2e-3, -0.8, 0.02};
    const DiodeRs drs{1, 2, 4.1e-9, 1.93, 0.66};
    const Njfet jfet{1, 2, 3, 1e-3, -2.5, 0.02, 0.0387, 0.0, 0.0};
    Njfet noisy_jfet = jfet;
    noisy_jfet.nb = 1e-20;
    noisy_jfet.xn = -1.7;
    const OpAmp opamp{1, 2, 3, 2e5, 13.0, 0.01};
    const OpAmp2 opamp2{1, 2, 3, 4, 1e-3, 5e-5, 13.0, 0.02, 1e-3, 0.005, 0.5, 0.0, 2e-6, 1e-6};
    const LawFlags kFast{true, false, false};
    const LawFlags kSym{false, true, false};
    const LawFlags kGd{false, false, true};

    // R, Noise and NlCap appear with reversed node order, which checks the sign convention as well
    // as the law.
    const RefCase cases[] = {
        {"R", R{2, 1, 2e-3}, {1.3, -0.4}},
        {"Diode forward", diode, {0.65, 0.02}},
        {"Diode reverse", diode, {-0.3, 0.0}},
        {"Diode beyond the knee", diode, {1.2, 0.0}},
        {"Diode limited", diode, {0.9, 0.0}, {}, 0.7},
        {"Diode breakdown", zener, {-5.3, 0.0}},
        {"Diode limited in breakdown", zener, {-5.6, 0.0}, {}, -5.25},
        {"Bjt npn active", npn, {5.0, 0.65, 0.0}},
        {"Bjt npn saturated", npn, {0.1, 0.72, 0.0}},
        {"Bjt npn reverse", npn, {0.0, 0.62, 4.0}},
        {"Bjt pnp active", pnp, {-5.0, -0.65, 0.0}},
        {"Bjt lin", lin, {5.2, 0.66, 0.01}},
        {"Bjt pnp with shot noise", noisy, {-5.0, -0.65, 0.0}},
        {"Pmos saturation", pmos, {2.0, 8.0, 10.0}},
        {"Pmos triode", pmos, {9.5, 7.0, 10.0}},
        {"Pmos swapped triode", pmos, {10.0, 7.5, 9.6}},
        {"Pmos swapped saturation", pmos, {10.0, 8.0, 3.0}},
        {"Pmos symmetric", pmos, {9.0, 8.0, 10.0}, kSym},
        {"Pmos symmetric swapped", pmos, {10.0, 8.0, 9.2}, kSym},
        {"DiodeRs forward", drs, {1.2, 0.1}},
        {"DiodeRs reverse", drs, {-0.6, 0.0}},
        {"DiodeRs forward, table", drs, {1.2, 0.1}, kFast},
        {"Njfet saturation", jfet, {10.0, 0.0, 1.0}},
        {"Njfet triode", jfet, {1.5, 0.0, 1.0}},
        {"Njfet swapped triode", jfet, {1.0, 0.5, 1.6}},
        {"Njfet gate-drain", jfet, {1.5, 0.0, 1.0}, kGd},
        {"Njfet gate-drain swapped", jfet, {1.0, 0.0, 1.6}, kGd},
        {"Njfet with channel noise", noisy_jfet, {10.0, 0.0, 1.0}},
        {"OpAmp linear", opamp, {1e-5, 0.0, 1.0}},
        {"OpAmp limited", opamp, {5.2e-4, 0.0, 1.0}, {}, 2.0},
        {"OpAmp2 linear", opamp2, {1e-3, 0.0, 2.0, 2.01}},
        {"OpAmp2 inside the dead band", opamp2, {-1e-3, 0.0, 2.0, 2.001}},
        {"OpAmp2 current limit", opamp2, {-0.1, 0.0, 2.0, 1.9}},
        {"OpAmp2 clipped and clamped", opamp2, {1e-3, 0.0, -14.5, -12.8}},
        {"Isrc", Isrc{1, 2, 1e-3}, {0.3, 0.1}, {}, std::nullopt, 0.25},
        {"Noise", Noise{2, 1, 1e-20, 2e-9}, {0.3, 0.1}},
        {"Noise1f", flicker_at(-3e-9), {0.3, 0.1}},
        {"Gyr", Gyr{1, 2, 3, 4, 1e-3}, {0.4, -0.2, 1.1, 0.3}},
        {"NlCap saturating", NlCap{1, 2, 1e-6, 1e-6, 2e-7, 1e-4, 96000.0}, {0.6, 0.1}},
        {"NlCap linear", NlCap{2, 1, 1e-6, -1.0, 2e-7, 1e-4, 96000.0}, {0.6, 0.1}},
    };
    for (const RefCase& c : cases) {
        const std::size_t n = c.x.size();
        std::vector<double> jm(n * n, 0.0);
        std::vector<double> f(n, 0.0);
        stamp_element(c.element, StampTarget{c.x.data(), jm.data(), f.data(), n}, c.flags, c.lambda, c.at);
        const Ref r = reference(c.element, c.x, c.flags, c.lambda, c.at);
        // Tolerances are relative to the largest reference entry, so small entries are held to an
        // absolute margin.
        LD fscale = 0.0L;
        LD jscale = 0.0L;
        for (const LD v : r.f) fscale = std::max(fscale, std::fabs(v));
        for (const LD v : r.jm) jscale = std::max(jscale, std::fabs(v));
        // The table-driven ω is an interpolation: a few parts in 10^9.
        const double rel = c.flags.fast ? 1e-8 : 1e-11;
        for (std::size_t i = 0; i < n; ++i) {
            const double want = static_cast<double>(r.f[i]);
            // The 1e-300 term lets entries pass where both values are exactly zero.
            EXPECT_NEAR(f[i], want, rel * static_cast<double>(fscale) + 1e-300) << c.name << ": f[" << i << "]";
        }
        for (std::size_t i = 0; i < n * n; ++i) {
            const double want = static_cast<double>(r.jm[i]);
            EXPECT_NEAR(jm[i], want, rel * static_cast<double>(jscale) + 1e-300) << c.name << ": jm[" << i << "]";
        }
    }
}

}  // namespace
}  // namespace solver
