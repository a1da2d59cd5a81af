// The thirteen device laws.
#include "solver/mna/device_laws.hpp"

#include <cmath>
#include <type_traits>

#include "solver/mna/numeric.hpp"
#include "solver/mna/wright_omega.hpp"

namespace solver {
namespace {

// Sign that keeps 0 as 0 and NaN as NaN.
double sign_of(double x) noexcept { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : x); }

// One Bjt terminal row: d is ±s, so the npn sign enters twice and cancels.
void stamp_bjt_row(const StampTarget& t, const Bjt& q, double s, Node row, double g1, double g2, double d) noexcept {
    // Node 0 gets no residual row here.
    if (row == 0) return;
    // The base enters both vbe and vbc, so its column takes g1 + g2. The emitter and collector
    // each see only their own junction, negated.
    t.add_jm(row, q.b, (g1 + g2) * d * s);
    t.add_jm(row, q.e, -g1 * d * s);
    t.add_jm(row, q.c, -g2 * d * s);
}

// Transport current is_·(e(vbe) − e(vbc)) plus base currents scaled by 1/bf and 1/br. For pnp, s =
// −1 flips both the junction voltages and every stamped current, so one formula serves both
// polarities.
void stamp_bjt(const Bjt& q, const StampTarget& t) noexcept {
    const double s = q.npn ? 1.0 : -1.0;
    const double vbe = s * (t.v(q.b) - t.v(q.e));
    const double vbc = s * (t.v(q.b) - t.v(q.c));
    const double nvt = q.nf * kVt;
    // The fixed point is used only when both coordinates are finite. Otherwise the device is
    // evaluated at the present voltages.
    const bool use_lin = q.lin.has_value() && std::isfinite(q.lin->first) && std::isfinite(q.lin->second);
    const double vbe_at = use_lin ? q.lin->first : vbe;
    const double vbc_at = use_lin ? q.lin->second : vbc;

    // All derivatives below use the returned slopes rather than the values, so the Jacobian
    // follows whatever limiting limited_exp applies.
    const ValueSlope eb = limited_exp(vbe_at / nvt);
    const ValueSlope ec = limited_exp(vbc_at / nvt);
    const double ict = q.is_ * (eb.value - ec.value);
    const double ibe = (q.is_ / q.bf) * (eb.value - 1.0);
    const double ibc = (q.is_ / q.br) * (ec.value - 1.0);
    double ic = ict - ibc;
    double ib = ibe + ibc;

    const double dic_dvbe = q.is_ * eb.slope / nvt;
    // Since ic = ict − ibc, both ict and ibc contribute to d/dvbc, and both terms are negative.
    const double dic_dvbc = -q.is_ * ec.slope / nvt - (q.is_ / q.br) * ec.slope / nvt;
    const double dib_dvbe = (q.is_ / q.bf) * eb.slope / nvt;
    const double dib_dvbc = (q.is_ / q.br) * ec.slope / nvt;
    // With use_lin, the currents become a first-order expansion about the fixed point. The
    // Jacobian already holds the slopes taken there, so the stamp is linear in vbe and vbc.
    if (use_lin) {
        // A linear device: the expansion around the fixed point, fixed slopes.
        ic += dic_dvbe * (vbe - vbe_at) + dic_dvbc * (vbc - vbc_at);
        ib += dib_dvbe * (vbe - vbe_at) + dib_dvbc * (vbc - vbc_at);
    }

    // The emitter carries the negated sum, so the three terminal currents add to zero.
    t.add_f(q.c, s * ic);
    t.add_f(q.b, s * ib);
    t.add_f(q.e, -s * (ic + ib));
    stamp_bjt_row(t, q, s, q.c, dic_dvbe, dic_dvbc, s);
    stamp_bjt_row(t, q, s, q.b, dib_dvbe, dib_dvbc, s);
    // The emitter current is −(ic + ib), so its slopes are sums of the other two rows with d = −s.
    stamp_bjt_row(t, q, s, q.e, dic_dvbe + dib_dvbe, dic_dvbc + dib_dvbc, -s);

    if (q.nq > 0.0) {
        // Shot noise of the transport and base currents; not signed by polarity.
        const double nc = q.xc * std::sqrt(q.nq * std::fabs(ict));
        const double nb = q.xb * std::sqrt(q.nq * std::fabs(ibe));
        t.add_f(q.c, nc);
        t.add_f(q.b, nb);
        t.add_f(q.e, -(nc + nb));
    }
}

// Square-law channel with factor m = 1 + lambda·u and a softplus-smoothed overdrive vg − vsrc −
// vp. Drain and source roles swap with the sign of v(d) − v(s).
void stamp_njfet(const Njfet& j, const StampTarget& t, bool gate_drain) noexcept {
    // Floors the softplus width at 0.001, so a zero or negative ns never divides by zero.
    const double width = j.ns > 0.001 ? j.ns : 0.001;
    const double b2 = 2.0 * j.beta;
    // After the swap, u = vdrn − vsrc is never negative.
    const bool swapped = t.v(j.d) < t.v(j.s);
    const Node src = swapped ? j.d : j.s;
    const Node drn = swapped ? j.s : j.d;
    const double vg = t.v(j.g);
    const double vsrc = t.v(src);
    const double vdrn = t.v(drn);

    const SoftplusEval sp = softplus((vg - vsrc - j.vp) / width, width);
    const double u = vdrn - vsrc;
    const double m = 1.0 + j.lambda * u;
    double i;
    double gm;
    double gds;
    // Uses the difference of the source-side and drain-side squared overdrives, one formula for
    // all u instead of a triode/saturation branch.
    if (gate_drain) {
        const SoftplusEval spd = softplus((vg - vdrn - j.vp) / width, width);
        const double sq = sp.veff * sp.veff - spd.veff * spd.veff;
        i = 0.5 * b2 * sq * m;
        gm = (sp.sigma * sp.veff - spd.sigma * spd.veff) * b2 * m;
        gds = j.lambda * 0.5 * b2 * sq + spd.veff * b2 * spd.sigma * m;
    } else if (u < sp.veff) {
        const double core = sp.veff * u - 0.5 * u * u;
        i = b2 * core * m;
        gm = sp.sigma * b2 * u * m;
        gds = j.lambda * b2 * core + (sp.veff - u) * b2 * m;
    } else {
        i = 0.5 * b2 * sp.veff * sp.veff * m;
        gm = sp.sigma * b2 * sp.veff * m;
        gds = j.lambda * 0.5 * b2 * sp.veff * sp.veff;
    }

    t.add_f(drn, i);
    t.add_f(src, -i);
    // i depends on vg − vsrc and vdrn − vsrc, so the source column takes −(gds + gm).
    t.add_jm(drn, drn, gds);
    t.add_jm(drn, j.g, gm);
    t.add_jm(drn, src, -(gds + gm));
    t.add_jm(src, drn, -gds);
    t.add_jm(src, j.g, -gm);
    t.add_jm(src, src, gds + gm);

    if (j.nb > 0.0) {
        const double noise = j.xn * std::sqrt(m * b2 * j.nb * sp.veff);
        t.add_f(drn, noise);
        t.add_f(src, -noise);
    }
}

// Two stages. A transconductance gm, limited to ±ilim, drives internal node x, which is softly
// clamped. The output o is then pulled through gout toward x clipped to ±vmax, with a dead band.
void stamp_opamp2(const OpAmp2& op, const StampTarget& t) noexcept {
    double i1 = op.gm * ((t.v(op.p) - t.v(op.m)) + op.voff + op.xn);
    // Linear only while |i1| is strictly below ilim. Once clamped, i1 no longer depends on p and
    // m, so those columns are omitted.
    const bool linear = op.ilim > std::fabs(i1);
    if (!linear) i1 = op.ilim * sign_of(i1);
    const double vx = t.v(op.x);
    if (op.x != 0) {
        t.add_f(op.x, -i1);
        if (linear) {
            t.add_jm(op.x, op.p, -op.gm);
            t.add_jm(op.x, op.m, op.gm);
        }
        // Example: vmax = 10 gives bound 11, and vx = 12 adds gm·(12 − 11) = gm to the residual at
        // x.
        const double bound = 1.0 + op.vmax;
        if (std::fabs(vx) > bound) {
            // Soft clamp: a conductance gm pulls x back to ±(1 + vmax).
            t.add_f(op.x, op.gm * (vx - bound * sign_of(vx)));
            t.add_jm(op.x, op.x, op.gm);
        }
    }
    if (op.o != 0) {
        const bool inside = op.vmax > std::fabs(vx);
        // When vx is clipped, c no longer depends on vx, so the x column is stamped only inside
        // the range.
        const double c = inside ? vx : op.vmax * sign_of(vx);
        const double e = t.v(op.o) - c;
        const double th = sat_tanh(e / op.vdb);
        // The dead band lowers the output conductance to gout·(1 − kdb) near e = 0.
        t.add_f(op.o, op.gout * (e - op.vdb * op.kdb * th) + op.inj);
        // g is the residual's derivative in e, taking 1 − th² as the slope of sat_tanh.
        const double g = op.gout * (1.0 - op.kdb * (1.0 - th * th));
        t.add_jm(op.o, op.o, g);
        if (inside) t.add_jm(op.o, op.x, -g);
    }
}

// Currents at a and b follow the c–d voltage, and currents at c and d follow a–b with the opposite
// sign. The Jacobian is constant, so the stamp is linear.
void stamp_gyr(const Gyr& y, const StampTarget& t) noexcept {
    const double vcd = t.v(y.c) - t.v(y.d);
    const double vab = t.v(y.a) - t.v(y.b);
    t.add_f(y.a, y.g * vcd);
    t.add_f(y.b, -y.g * vcd);
    t.add_f(y.c, -y.g * vab);
    t.add_f(y.d, y.g * vab);
    t.add_jm(y.a, y.c, y.g);
    t.add_jm(y.a, y.d, -y.g);
    t.add_jm(y.b, y.c, -y.g);
    t.add_jm(y.b, y.d, y.g);
    t.add_jm(y.c, y.a, -y.g);
    t.add_jm(y.c, y.b, y.g);
    t.add_jm(y.d, y.a, y.g);
    t.add_jm(y.d, y.b, -y.g);
}

void stamp_nlcap(const NlCap& c, const StampTarget& t) noexcept {
    const ValueSlope q = saturating_charge(c.c0, c.q_sat, t.v(c.a) - t.v(c.b));
    // k turns the charge change since q_prev into a current: i = k·(q(v) − q_prev) − i_prev, with
    // conductance k·dq/dv.
    t.two_terminal(c.a, c.b, c.k * (q.value - c.q_prev) - c.i_prev, c.k * q.slope);
}

}  // namespace

// The output is pulled through gout toward vmax·sat_tanh(u), with u = gain·(vp − vm)/vmax. A given
// u_at freezes the slope, turning the law into its tangent line at u_star.
void stamp_opamp(const OpAmp& op, const StampTarget& t, std::optional<double> u_at) noexcept {
    if (op.o == 0) return;
    const double u = opamp_drive(op, t);
    const double u_star = u_at.value_or(u);
    const double th = sat_tanh(u_star);
    const double slope = 1.0 - th * th;
    // Chain rule: d(target)/dvp = vmax·slope·gain/vmax = gain·slope, which gives d below.
    const double target = op.vmax * th + op.vmax * slope * (u - u_star);
    t.add_f(op.o, op.gout * (t.v(op.o) - target));
    t.add_jm(op.o, op.o, op.gout);
    const double d = op.gout * op.gain * slope;
    t.add_jm(op.o, op.p, -d);
    t.add_jm(op.o, op.m, d);
}

// Evaluated at v_star and returned as the tangent line i(v_star) + g·(v − v_star). vz adds a
// mirrored exponential at −v − vz, whose slope also adds to g.
BranchEval diode_law(const Diode& d, double v, double v_star) noexcept {
    const double nvt = d.n * kVt;
    const ValueSlope e = limited_exp(v_star / nvt);
    double i = d.is_ * (e.value - 1.0);
    double g = d.is_ * e.slope / nvt;
    if (d.vz.has_value()) {
        const ValueSlope r = limited_exp((-v_star - *d.vz) / nvt);
        i -= d.is_ * (r.value - 1.0);
        g += d.is_ * r.slope / nvt;
    }
    return {i + g * (v - v_star), g};
}

BranchEval diode_rs_law(const DiodeRs& d, double v, bool fast) noexcept {
    const double nvt = d.n * kVt;
    // fast_ln is used whichever way fast is set. Only the omega evaluation changes with it.
    const double y = (d.is_ * d.rs + v) / nvt + fast_ln(d.is_ * d.rs / nvt);
    const double w = fast ? omega_table_lookup(y) : wright_omega(y);
    // With i = (nvt/rs)·w − is_ and dw/dy = w/(1 + w), dy/dv = 1/nvt, the conductance is w/((1 +
    // w)·rs).
    return {(nvt / d.rs) * w - d.is_, w / ((1.0 + w) * d.rs)};
}

// Same square law as the JFET, with kp and a fixed softplus width. The terminal with the higher
// voltage acts as source, and r.swapped marks when that is d.
PmosEval pmos_law(const Pmos& p, double vd, double vg, double vs, bool symmetric) noexcept {
    PmosEval r{};
    r.swapped = vd > vs;
    r.high = r.swapped ? p.d : p.s;
    r.low = r.swapped ? p.s : p.d;
    const double vh = r.swapped ? vd : vs;
    const double vl = r.swapped ? vs : vd;
    r.vsg = vh - vg;
    r.u = vh - vl;
    const double m = 1.0 + p.lambda * r.u;
    const SoftplusEval sp = softplus((r.vsg + p.vt) / kPmosSoftWidth, kPmosSoftWidth);
    if (symmetric) {
        const SoftplusEval spd = softplus((vl - vg + p.vt) / kPmosSoftWidth, kPmosSoftWidth);
        const double sq = sp.veff * sp.veff - spd.veff * spd.veff;
        r.i = 0.5 * p.kp * sq * m;
        r.gm = (sp.sigma * sp.veff - spd.sigma * spd.veff) * p.kp * m;
        r.gds = 0.5 * p.kp * sq * p.lambda + spd.veff * p.kp * spd.sigma * m;
    } else if (r.u < sp.veff) {
        const double core = sp.veff * r.u - 0.5 * r.u * r.u;
        r.i = p.kp * core * m;
        r.gm = sp.sigma * p.kp * r.u * m;
        r.gds = p.lambda * p.kp * core + (sp.veff - r.u) * p.kp * m;
    } else {
        r.i = 0.5 * p.kp * sp.veff * sp.veff * m;
        r.gm = sp.sigma * p.kp * sp.veff * m;
        r.gds = p.lambda * 0.5 * p.kp * sp.veff * sp.veff;
    }
    return r;
}

// i depends on vh − vg and vh − vl, giving column slopes gm + gds, −gm and −gds in the high row
// and their negatives in the low row.
void stamp_pmos(const StampTarget& t, Node high, Node gate, Node low, double i, double gm, double gds) noexcept {
    t.add_f(high, i);
    t.add_f(low, -i);
    t.add_jm(high, high, gm + gds);
    t.add_jm(high, gate, -gm);
    t.add_jm(high, low, -gds);
    t.add_jm(low, high, -(gm + gds));
    t.add_jm(low, gate, gm);
    t.add_jm(low, low, gds);
}

double opamp_drive(const OpAmp& op, const StampTarget& t) noexcept {
    // Dividing by vmax expresses the drive in units of the saturation level.
    return op.gain * (t.v(op.p) - t.v(op.m)) / op.vmax;
}

// Dispatches on the variant's alternative. The final static_assert makes any unlisted alternative
// other than NlCap a compile error. eval_point reaches only Diode and OpAmp, and lambda scales
// only Isrc.
void stamp_element(const Element& e, const StampTarget& t, const LawFlags& flags, double lambda,
                   std::optional<double> eval_point) noexcept {
    std::visit(
        [&](const auto& el) {
            using T = std::decay_t<decltype(el)>;
            if constexpr (std::is_same_v<T, R>) {
                stamp_resistor(el, t);
            } else if constexpr (std::is_same_v<T, Diode>) {
                const double v = diode_voltage(el, t);
                const BranchEval b = diode_law(el, v, eval_point.value_or(v));
                t.two_terminal(el.a, el.k, b.i, b.g);
            } else if constexpr (std::is_same_v<T, Bjt>) {
                stamp_bjt(el, t);
            } else if constexpr (std::is_same_v<T, Pmos>) {
                const PmosEval p = pmos_law(el, t.v(el.d), t.v(el.g), t.v(el.s), flags.pmos_symmetric);
                stamp_pmos(t, p.high, el.g, p.low, p.i, p.gm, p.gds);
            } else if constexpr (std::is_same_v<T, DiodeRs>) {
                const BranchEval b = diode_rs_law(el, t.v(el.a) - t.v(el.k), flags.fast);
                t.two_terminal(el.a, el.k, b.i, b.g);
            } else if constexpr (std::is_same_v<T, Njfet>) {
                stamp_njfet(el, t, flags.njfet_gate_drain);
            } else if constexpr (std::is_same_v<T, OpAmp>) {
                stamp_opamp(el, t, eval_point);
            } else if constexpr (std::is_same_v<T, OpAmp2>) {
                stamp_opamp2(el, t);
            } else if constexpr (std::is_same_v<T, Isrc>) {
                stamp_injection(t, el.a, el.b, lambda * el.i);
            } else if constexpr (std::is_same_v<T, Noise> || std::is_same_v<T, Noise1f>) {
                stamp_injection(t, el.a, el.b, el.x);  // noise is never scaled by the source factor
            } else if constexpr (std::is_same_v<T, Gyr>) {
                stamp_gyr(el, t);
            } else {
                static_assert(std::is_same_v<T, NlCap>);
                stamp_nlcap(el, t);
            }
        },
        e);
}

}  // namespace solver
