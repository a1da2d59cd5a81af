// Recipes of the op-amps: single-stage, generic, typed and the op-amp module.
#include <array>
#include <cmath>
#include <numbers>

#include "solver/board/elaboration_lists.hpp"
#include "solver/hash_uniform.hpp"
#include "solver/part_recipes.hpp"

namespace solver {
namespace {

// Used both to turn gain-bandwidth values into transconductance and in the typed sets' gm values.
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Nodes of one two-stage unit: inputs, internal node and output.
struct UnitNodes {
    Node p, m, x, o;
};

// Resolves a unit; nothing when a pin is unresolved, an error when its internal node is missing.
std::expected<std::optional<UnitNodes>, std::string> two_stage_unit(const RecipeInput& in,
                                                                    const NetlistComponent& comp,
                                                                    const OpAmpUnit& unit) {
    const auto p = recipe::node(in, comp, unit.plus);
    const auto m = recipe::node(in, comp, unit.minus);
    const auto o = recipe::node(in, comp, unit.out);
    if (!p || !m || !o) return std::nullopt;
    // The internal node is looked up by the name that format_opamp_node builds from the reference
    // and output pin, so each unit of a package has its own node. A missing node is an error,
    // while an unresolved pin only skips the unit.
    const auto x = in.circuit.nodes.find(format_opamp_node(comp.ref, unit.out));
    if (x == in.circuit.nodes.end()) {
        return std::unexpected(comp.ref + ": chýba vnútorný uzol sekcie " + std::string(unit.out));
    }
    return UnitNodes{*p, *m, x->second, *o};
}

// Input offset draw of a unit, in (−1, 1): keyed by reference and output pin.
double offset_draw(const RecipeInput& in, const NetlistComponent& comp, const OpAmpUnit& unit) {
    // Keying by reference plus output pin gives each unit of a dual or quad its own draw, and that
    // draw repeats for the same mixed seed.
    const double u = hash_uniform(in.context.mixed_seed, comp.ref + ".vio" + std::string(unit.out));
    return 2.0 * u - 1.0;
}

// The same exact match as the diode file's helper, private to this file.
bool in_board_list(std::span<const std::string_view> list, std::string_view ref) {
    for (std::string_view name : list) {
        if (name == ref) return true;
    }
    return false;
}

// Linear search returning the first component with this reference, or nullptr when none exists.
const NetlistComponent* find_component(const Circuit& circuit, std::string_view ref) {
    for (const NetlistComponent& comp : circuit.netlist.components) {
        if (comp.ref == ref) return &comp;
    }
    return nullptr;
}

// "{ref}: hodnota '{value}'" of the capacitor named `ref`.
std::string capacitor_value_error(const Circuit& circuit, std::string_view ref) {
    if (const NetlistComponent* cap = find_component(circuit, ref)) return recipe::value_error(*cap);
    // Falls back to an empty quoted value text when no component has that reference.
    return std::string(ref) + ": hodnota ''";
}

// Per-set constants of the two-stage model, copied into each OpAmp2 and its internal-node load and
// capacitor.
struct TypedSet {
    double gm;         // [S]
    double cx;         // [F]; the compensation pair's capacitance for T5
    double a0;         // DC gain at the board's full gain
    double gout;       // [S]
    double ilim;       // [A]
    double vmax;       // [V]
    double offset;     // [V] largest input offset
    double vn2;        // [V²/Hz] with noise on
};

// The rows are indexed by static_cast of TypedOpAmpSet, so they follow T1 to T5 and the
// enumerators must map to 0 through 4. The T5 row's cx of 0 is always replaced by the capacitance
// of its compensation pair.
constexpr std::array<TypedSet, 5> kTypedSets{{
    {kTwoPi * 5e-5, 1e-11, 45000.0, 1.0 / 150.0, 3e-5, 13.0, 0.002, 5.29e-16},
    {kTwoPi * 5e-5, 1e-11, 300000.0, 1.0 / 50.0, 1.2e-4, 12.5, 0.003, 1.44e-16},
    {kTwoPi * 3e-5, 3e-11, 160000.0, 1.0 / 75.0, 2.4e-5, 13.0, 0.001, 2.025e-15},
    {kTwoPi * 3e-5, 3e-11, 200000.0, 1.0 / 75.0, 1.5e-5, 13.0, 0.001, 5.29e-16},
    {kTwoPi * 3e-5, 0.0, 130000.0, 1.0 / 75.0, 1.5e-5, 13.0, 0.001, 5.29e-16},
}};

}  // namespace

// Uses pins 3, 2 and 6 as plus, minus and out. Op-amps on the board's capped-gain list take the
// context gain; all others take params.opamp_gain.
RecipeResult single_stage_opamp_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out) {
    const auto p = recipe::node(in, comp, "3");
    const auto m = recipe::node(in, comp, "2");
    const auto o = recipe::node(in, comp, "6");
    if (!p || !m || !o) return {};
    const double gain =
        in_board_list(board::capped_gain_opamps(), comp.ref) ? in.context.capped_gain : in.params.opamp_gain;
    // The fixed 13.0 and 1/150 match the vmax and gout of typed set T1.
    out.elements.push_back(OpAmp{*p, *m, *o, gain, 13.0, 1.0 / 150.0});
    out.elements.push_back(R{*p, *m, 1.0 / 350000.0});  // 350 kΩ input resistance
    return {};
}

// params.two_stage_opamps selects between two models: one OpAmp per unit, or an OpAmp2 with a
// loaded, optionally capacitive internal node. Units with unresolved pins are skipped. A missing
// internal node returns an error, and elements already pushed for earlier units stay in out.
RecipeResult generic_opamp_recipe(const RecipeInput& in, const PartInfo& part, const NetlistComponent& comp,
                                  Elaboration& out) {
    // A generic op-amp row without a unit table adds nothing.
    if (!part.units) return {};
    // Op-amps on this list get a current limit of 1000 and a swing of 1e6 instead of the normal
    // limits, in both the typed and module recipes too.
    const bool unlimited = recipe::listed(in.params.unlimited_opamps, comp.ref);
    for (const OpAmpUnit& unit : units_of(*part.units)) {
        if (!in.params.two_stage_opamps) {
            const auto p = recipe::node(in, comp, unit.plus);
            const auto m = recipe::node(in, comp, unit.minus);
            const auto o = recipe::node(in, comp, unit.out);
            if (!p || !m || !o) continue;
            out.elements.push_back(OpAmp{*p, *m, *o, in.params.opamp_gain, 13.0, 0.01});
            continue;
        }
        const auto nodes = two_stage_unit(in, comp, unit);
        if (!nodes) return std::unexpected(nodes.error());
        if (!*nodes) continue;
        const UnitNodes& n = **nodes;
        // gm / g = opamp_gain, gm / (2π Cg) = opamp_gbw, ilim / Cg = opamp_slew.
        out.elements.push_back(OpAmp2{n.p, n.m, n.x, n.o, 0.01, unlimited ? 1000.0 : in.context.generic_ilim,
                                      unlimited ? 1e6 : 13.0, 0.01,
                                      offset_draw(in, comp, unit) * in.params.opamp_offset,
                                      in.context.crossover_width, in.context.crossover_depth,
                                      in.context.generic_noise, 0.0, 0.0});
        // Ties the internal node to node 0 with generic_dc_g. With gm 0.01 this makes the DC gain
        // 0.01 / generic_dc_g.
        out.elements.push_back(R{n.x, 0, in.context.generic_dc_g});
        // The capacitor is added only for transient analysis, so DC sees the resistive load alone.
        if (in.transient) out.capacitors.push_back(CapacitorEntry{n.x, 0, in.context.generic_cap});
    }
    return {};
}

RecipeResult typed_opamp_recipe(const RecipeInput& in, const PartInfo& part, const NetlistComponent& comp,
                                Elaboration& out) {
    if (!part.units || !part.typed_set) return {};
    // Copied so that T5 can overwrite cx without changing the shared table.
    TypedSet set = kTypedSets[static_cast<std::size_t>(*part.typed_set)];
    if (*part.typed_set == TypedOpAmpSet::T5) {
        const CompensationPair* pair = nullptr;
        // The first compensation pair naming this op-amp supplies the capacitance; later
        // duplicates are ignored.
        for (const CompensationPair& candidate : in.pairs) {
            if (candidate.opamp == comp.ref) {
                pair = &candidate;
                break;
            }
        }
        if (!pair) return std::unexpected(comp.ref + ": " + comp.part + " bez kompenzačného C");
        // An infinite or NaN capacitor on the internal node would poison every transient solve.
        if (in.transient && !std::isfinite(pair->c)) return std::unexpected(capacitor_value_error(in.circuit, pair->cap));
        // In DC analysis a non-finite c is still copied but never used, because the capacitor is
        // pushed only in transient.
        set.cx = pair->c;
    }
    const bool unlimited = recipe::listed(in.params.unlimited_opamps, comp.ref);
    for (const OpAmpUnit& unit : units_of(*part.units)) {
        const auto nodes = two_stage_unit(in, comp, unit);
        if (!nodes) return std::unexpected(nodes.error());
        if (!*nodes) continue;
        const UnitNodes& n = **nodes;
        out.elements.push_back(OpAmp2{n.p, n.m, n.x, n.o, set.gm, unlimited ? 1000.0 : set.ilim,
                                      unlimited ? 1e6 : set.vmax, set.gout, offset_draw(in, comp, unit) * set.offset,
                                      1e-4, 0.0, in.params.noise_on ? set.vn2 : 0.0, 0.0, 0.0});
        // The load is gm / (a0 · gain_ramp), so the DC gain gm/g equals a0 · gain_ramp. For
        // example, T1 with a ramp of 1 gives 2π·5e-5 / 45000 ≈ 6.98e-9 S, and a ramp below 1
        // raises g and lowers the gain.
        out.elements.push_back(R{n.x, 0, set.gm / (set.a0 * in.context.gain_ramp)});
        if (in.transient) out.capacitors.push_back(CapacitorEntry{n.x, 0, set.cx});
    }
    return {};
}

// Takes its capacitance from the first Section owned by this reference; its single unit uses the
// SingleB pins 5, 4 and 10.
RecipeResult opamp_module_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out) {
    const Section* section = nullptr;
    for (const Section& candidate : in.sections) {
        if (candidate.owner == comp.ref) {
            section = &candidate;
            break;
        }
    }
    if (!section) return std::unexpected(comp.ref + ": bez kompenzačného C");
    const double c = section->c;
    // The speed capacitor divides the transconductance: 0 F, inf or NaN poison every solve.
    if (!std::isfinite(c) || c == 0.0) return std::unexpected(capacitor_value_error(in.circuit, section->c_ref));
    const bool unlimited = recipe::listed(in.params.unlimited_opamps, comp.ref);
    // Worked example: c = 1e-10 F gives gm = 0.003 · 2π · 0.3 ≈ 5.65e-3 S and ilim = 0.0015 · 0.3
    // = 4.5e-4 A. Both scale as 1/c.
    const double gm = (0.003 / c) * kTwoPi * 3e-11;  // gain-bandwidth 0.003 / C
    const double ilim = unlimited ? 1000.0 : (0.0015 / c) * 3e-11;  // slew 0.0015 / C
    const double vmax = unlimited ? 1e6 : in.context.module_swing;
    // A capacitor so small (a denormal) that what it divides overflows is refused the same way.
    const double g_dc = gm / in.context.module_dc_gain;
    // All three are checked after the division, so one test covers an overflowing gm, ilim or
    // g_dc.
    if (!std::isfinite(gm) || !std::isfinite(ilim) || !std::isfinite(g_dc)) {
        return std::unexpected(capacitor_value_error(in.circuit, section->c_ref));
    }
    for (const OpAmpUnit& unit : units_of(UnitTable::SingleB)) {
        const auto nodes = two_stage_unit(in, comp, unit);
        if (!nodes) return std::unexpected(nodes.error());
        if (!*nodes) continue;
        const UnitNodes& n = **nodes;
        out.elements.push_back(OpAmp2{n.p, n.m, n.x, n.o, gm, ilim, vmax, 1.0 / 150.0,
                                      offset_draw(in, comp, unit) * 0.002, 1e-4, 0.0, in.context.module_noise, 0.0,
                                      0.0});
        // With this load the DC gain gm / g_dc equals module_dc_gain, whatever c is.
        out.elements.push_back(R{n.x, 0, g_dc});
        out.elements.push_back(R{n.p, n.m, 4e-6});  // 250 kΩ input resistance
        // The internal capacitor is fixed at 3e-11 F, the same constant that scales gm and ilim
        // above. The section capacitor therefore sets speed and slew only through those two
        // values.
        if (in.transient) out.capacitors.push_back(CapacitorEntry{n.x, 0, 3e-11});
    }
    return {};
}

}  // namespace solver
