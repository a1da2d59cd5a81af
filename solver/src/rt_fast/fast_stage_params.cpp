// The stage's part values, read from the elaborated board in a fixed lookup order.
#include <cmath>
#include <variant>

#include "solver/elaborate.hpp"
#include "solver/mna/numeric.hpp"
#include "solver/rt_fast/fast_stage.hpp"

namespace solver::rt_fast {
namespace {

template <class T>
using Result = std::expected<T, std::string>;

// The lookups of one elaboration.
class Lookup {
   public:
    // Keeps references only, so a Lookup must not outlive the circuit, params or elaboration it
    // was made from.
    Lookup(const Circuit& circuit, const ModelParams& params, const Elaboration& elab)
        : circuit_(circuit), params_(params), elab_(elab) {}

    Result<Node> node(std::string_view net) const {
        // The net "0" is ground and needs no lookup.
        if (net == "0") return Node{0};
        const auto it = circuit_.nodes.find(std::string(net));
        if (it == circuit_.nodes.end()) return std::unexpected("rt_fast: chýba net " + std::string(net));
        return it->second;
    }

    // Sum of the conductances of every resistor joining the two nets [S].
    Result<double> conductance(const RoleNets& r) const {
        const auto a = node(r.first);
        if (!a) return std::unexpected(a.error());
        const auto b = node(r.second);
        if (!b) return std::unexpected(b.error());
        double g = 0.0;
        for (const Element& e : elab_.elements) {
            if (const auto* res = std::get_if<R>(&e); res && joins(res->a, res->b, *a, *b)) g += res->g;
        }
        if (!(g > 0.0)) return std::unexpected("rt_fast: medzi uzlami " + std::to_string(*a) + " a " + std::to_string(*b) + " nie je odpor");
        return g;
    }

    Result<double> resistance(const RoleNets& r) const {
        const auto g = conductance(r);
        if (!g) return std::unexpected(g.error());
        return 1.0 / *g;
    }

    // Sum of the capacitances joining the two nets [F]. A stage capacitor that is missing
    // would divide a time constant by zero, so none found is an error here.
    Result<double> capacitance(const RoleNets& r) const {
        const auto a = node(r.first);
        if (!a) return std::unexpected(a.error());
        const auto b = node(r.second);
        if (!b) return std::unexpected(b.error());
        double c = 0.0;
        for (const CapacitorEntry& e : elab_.capacitors) {
            if (joins(e.a, e.b, *a, *b)) c += e.c;
        }
        if (!(c > 0.0 && std::isfinite(c))) {
            return std::unexpected("rt_fast: medzi uzlami " + std::to_string(*a) + " a " + std::to_string(*b) +
                                   " nie je kondenzátor");
        }
        return c;
    }

    // The first series-resistance diode with anode on the first net and cathode on the second.
    Result<Dio> diode(const RoleNets& r) const {
        const auto a = node(r.first);
        if (!a) return std::unexpected(a.error());
        const auto k = node(r.second);
        if (!k) return std::unexpected(k.error());
        for (const Element& e : elab_.elements) {
            if (const auto* d = std::get_if<DiodeRs>(&e); d && d->a == *a && d->k == *k) {
                return Dio::with_law(d->is_, d->n * kVt, d->rs);
            }
        }
        return std::unexpected("rt_fast: chýba dióda " + std::to_string(*a) + "→" + std::to_string(*k));
    }

    // Takes the first op-amp whose output is on that net.
    Result<OpAmp2> opamp(std::string_view net) const {
        const auto o = node(net);
        if (!o) return std::unexpected(o.error());
        for (const Element& e : elab_.elements) {
            if (const auto* op = std::get_if<OpAmp2>(&e); op && op->o == *o) return *op;
        }
        return std::unexpected("rt_fast: chýba OZ s výstupom " + std::string(net));
    }

    // Searches by exact name, and the first match wins.
    Result<double> supply(std::string_view net) const {
        for (const auto& [name, volts] : params_.supplies) {
            if (name == net) return volts;
        }
        return std::unexpected("rt_fast: chýba napájanie " + std::string(net));
    }

   private:
    static bool joins(Node p, Node q, Node a, Node b) { return (p == a && q == b) || (p == b && q == a); }

    const Circuit& circuit_;
    const ModelParams& params_;
    const Elaboration& elab_;
};

// A diode branch whose logarithm term is not finite cannot be solved (series resistance
// of 0 Ω or less, or no positive saturation current).
Result<Dio> checked(const Dio& d, const Lookup& lookup, const RoleNets& nets) {
    if (d.rs > 0.0 && d.nvt > 0.0 && std::isfinite(d.ln_term) && std::isfinite(d.rs)) return d;
    const Node a = *lookup.node(nets.first);
    const Node k = *lookup.node(nets.second);
    if (!(d.rs > 0.0)) return std::unexpected("rt_fast: dióda " + std::to_string(a) + "→" + std::to_string(k) + " nemá kladný sériový odpor");
    return std::unexpected("rt_fast: dióda " + std::to_string(a) + "→" + std::to_string(k) + " nemá platný diódový zákon");
}

}  // namespace

// Unwraps a lookup result or returns its error from the enclosing function.
#define RT_FAST_TRY(var, expr)                                \
    const auto var##_result = (expr);                         \
    if (!var##_result) return std::unexpected(var##_result.error()); \
    const auto var = *var##_result

// Elaborates once, then resolves every role in a fixed order and returns the first failure. Diodes
// are then given their series resistors and re-checked.
std::expected<FastStageParams, std::string> FastStageParams::from_circuit(const Circuit& circuit,
                                                                          const ModelParams& params,
                                                                          const FastBoard& board) {
    const auto elab = elaborate(circuit, params, true);
    if (!elab) return std::unexpected(elab.error());
    const Lookup look(circuit, params, *elab);
    const auto& r = board.roles;

    RT_FAST_TRY(r_in_neg, look.resistance(r[kRInNeg]));
    RT_FAST_TRY(r_in_pos, look.resistance(r[kRInPos]));
    RT_FAST_TRY(r_ground, look.resistance(r[kRGround]));
    RT_FAST_TRY(r_feedback, look.resistance(r[kRFeedback]));
    RT_FAST_TRY(r_neg_a, look.resistance(r[kRNegA]));
    RT_FAST_TRY(r_neg_b, look.resistance(r[kRNegB]));
    RT_FAST_TRY(d_neg, look.diode(r[kDNeg]));
    RT_FAST_TRY(d_pos, look.diode(r[kDPos]));
    RT_FAST_TRY(r_clip_fwd_a, look.resistance(r[kRClipFwdA]));
    RT_FAST_TRY(r_clip_fwd_b, look.resistance(r[kRClipFwdB]));
    RT_FAST_TRY(r_clip_rev_a, look.resistance(r[kRClipRevA]));
    RT_FAST_TRY(r_clip_rev_b, look.resistance(r[kRClipRevB]));
    RT_FAST_TRY(d_clip_fwd, look.diode(r[kDClipFwd]));
    RT_FAST_TRY(d_clip_rev, look.diode(r[kDClipRev]));
    RT_FAST_TRY(c_clip, look.capacitance(r[kCClip]));
    RT_FAST_TRY(g_clip_ground, look.conductance(r[kRClipGround]));
    RT_FAST_TRY(op_in, look.opamp(r[kVOffIn].first));
    RT_FAST_TRY(op_shift, look.opamp(r[kVOffShift].first));
    RT_FAST_TRY(op_sum, look.opamp(r[kVOffSum].first));
    RT_FAST_TRY(r_sum_in, look.resistance(r[kRSumIn]));
    RT_FAST_TRY(g_sum_bias, look.conductance(r[kRSumBias]));
    RT_FAST_TRY(r_sum_feedback, look.resistance(r[kRSumFeedback]));
    RT_FAST_TRY(r_bias_b1, look.resistance(r[kRBiasB1]));
    RT_FAST_TRY(r_bias_b2, look.resistance(r[kRBiasB2]));
    RT_FAST_TRY(r_bias_b3, look.resistance(r[kRBiasB3]));
    RT_FAST_TRY(r_bias_a1, look.resistance(r[kRBiasA1]));
    RT_FAST_TRY(r_bias_a2, look.resistance(r[kRBiasA2]));
    RT_FAST_TRY(v_supply_b, look.supply(r[kVSupplyB].first));
    RT_FAST_TRY(v_supply_a, look.supply(r[kVSupplyA].first));
    RT_FAST_TRY(r_half, look.resistance(r[kRHalf]));
    RT_FAST_TRY(d_half, look.diode(r[kDHalf]));
    RT_FAST_TRY(r_couple, look.resistance(r[kRCouple]));
    RT_FAST_TRY(c_couple, look.capacitance(r[kCCouple]));
    RT_FAST_TRY(c_feedback, look.capacitance(r[kCFeedback]));
    RT_FAST_TRY(op_swing, look.opamp(r[kVSwing].first));
    // The negated test also rejects NaN. It guarantees valid bounds for the clamp on v_sum.
    if (!(op_swing.vmax >= 0.0)) {
        return std::unexpected("rt_fast: rozkmit OZ s výstupom " + std::string(r[kVSwing].first) +
                               " je záporný alebo neplatný");
    }

    FastStageParams p;
    // Each series resistor is folded into its diode's rs. The check follows with_series because
    // with_law recomputes the logarithm term from the new rs.
    RT_FAST_TRY(dp, checked(d_pos.with_series(r_in_pos), look, r[kDPos]));
    RT_FAST_TRY(dn, checked(d_neg.with_series(r_in_neg + r_neg_b + r_neg_a), look, r[kDNeg]));
    RT_FAST_TRY(dcf, checked(d_clip_fwd.with_series(r_clip_fwd_a + r_clip_fwd_b), look, r[kDClipFwd]));
    RT_FAST_TRY(dcr, checked(d_clip_rev.with_series(r_clip_rev_a + r_clip_rev_b), look, r[kDClipRev]));
    RT_FAST_TRY(dh, checked(d_half.with_series(r_half), look, r[kDHalf]));
    p.d_pos = dp;
    p.d_neg = dn;
    p.d_clip_fwd = dcf;
    p.d_clip_rev = dcr;
    p.d_half = dh;
    p.v_off_in = op_in.voff;
    p.r_feedback = r_feedback;
    p.r_ground = r_ground;
    // Leaves out r_in_neg, which is already inside d_neg's series resistance.
    p.r_neg_sum = r_neg_b + r_neg_a;
    p.tau_in = c_feedback * r_feedback;
    p.c_clip = c_clip;
    // Adds 1e-9 S to the conductance found between the clipper roles.
    p.g_clip = g_clip_ground + 1e-9;
    p.v_off_shift = op_shift.voff;
    p.v_off_sum = op_sum.voff;
    p.r_sum_in = r_sum_in;
    p.r_sum_bias = 1.0 / g_sum_bias;
    p.r_sum_feedback = r_sum_feedback;
    // Millman's theorem at the bias junction: the summing node, supply A and supply B.
    const double ga = 1.0 / (r_bias_a1 + r_bias_a2);
    const double gb = 1.0 / (r_bias_b1 + r_bias_b2 + r_bias_b3);
    // Gives a conductance-weighted average. Example: with three equal conductances, voff = 0,
    // supply A = 9 V and supply B = 0 V, the result is 3 V.
    p.v_bias = (op_sum.voff * g_sum_bias + v_supply_a * ga + v_supply_b * gb) / (g_sum_bias + ga + gb);
    p.v_swing = op_swing.vmax;
    p.r_half = r_half;
    // The product R·C is the coupling time constant. c_couple is kept separately because the stage
    // divides its 1e-9 S load by it.
    p.tau_couple = r_couple * c_couple;
    p.c_couple = c_couple;
    return p;
}

#undef RT_FAST_TRY

}  // namespace solver::rt_fast
