// Recipes of the three inductor parts, each a gyrator onto a capacitor on its inner node.
#include <cmath>

#include "solver/board/part_names.hpp"
#include "solver/fnv.hpp"
#include "solver/part_recipes.hpp"
#include "solver/value/rkm_value.hpp"

namespace solver {
namespace {

// Hash of the value text that selects the smaller winding of the rs2 part.
constexpr std::uint64_t kSmallWinding = fnv1a64(board::kValueInductorRs2Small);

// Inductance and series resistance of one winding, as produced by winding_of.
struct Winding {
    double henries;
    double ohms;
};

// Inductance and series resistance of the two inductor-with-resistor parts.
Winding winding_of(const RecipeInput& in, const NetlistComponent& comp) {
    // The value text is never parsed here. The small-winding text gives 12 mH and 5 Ω, and any
    // other text gives 0.1 H and 25 Ω. The overrides then replace the two fields independently:
    // inductance from inductance_overrides and ohms from value_overrides.
    Winding w = fnv1a64(comp.value) == kSmallWinding ? Winding{0.012, 5.0} : Winding{0.1, 25.0};
    if (const auto it = in.params.inductance_overrides.find(comp.ref); it != in.params.inductance_overrides.end()) {
        w.henries = it->second;
    }
    if (const auto it = in.params.value_overrides.find(comp.ref); it != in.params.value_overrides.end()) {
        w.ohms = it->second;
    }
    return w;
}

// Infinite inductance or a zero or non-finite winding resistance would poison every solve.
bool usable(const Winding& w) { return std::isfinite(w.henries) && recipe::usable_resistance(w.ohms); }

}  // namespace

// Unresolved pins skip the part. A refused value or a missing _xl inner node becomes an error.
RecipeResult inductor_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out) {
    const auto a = recipe::node(in, comp, "1");
    const auto b = recipe::node(in, comp, "2");
    if (!a || !b) return {};
    const auto henries = recipe::value(comp, in.params.inductance_overrides, parse_inductance);
    if (!henries) return std::unexpected(henries.error());
    if (!std::isfinite(*henries)) return std::unexpected(recipe::value_error(comp));
    // The circuit must already hold an inner node with the _xl suffix for this reference; that
    // node carries the gyrator's capacitor.
    const auto xl = inner_node(in.circuit, comp.ref, "_xl");
    if (!xl) return std::unexpected(xl.error());
    add_gyrator_inductor(out.elements, out.capacitors, in.transient, *a, *b, *xl, *henries);
    return {};
}

RecipeResult inductor_rs2_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out) {
    const auto n1 = recipe::node(in, comp, "1");
    const auto n2 = recipe::node(in, comp, "2");
    if (!n1 || !n2) return {};
    // The rs2 layout runs from pin 1 through the gyrator to inner node _e, then through the
    // winding resistance to pin 2.
    const Winding w = winding_of(in, comp);
    // usable() has already excluded zero and overflowing ohms, so 1.0 / w.ohms below is finite.
    if (!usable(w)) return std::unexpected(recipe::value_error(comp));
    const auto e = inner_node(in.circuit, comp.ref, "_e");
    if (!e) return std::unexpected(e.error());
    const auto xl = inner_node(in.circuit, comp.ref, "_xl");
    if (!xl) return std::unexpected(xl.error());
    add_gyrator_inductor(out.elements, out.capacitors, in.transient, *e, *n1, *xl, w.henries);
    // An extra input placed on the inner node takes the place of the winding resistor.
    if (!recipe::listed(in.params.extra_inputs, comp.ref + "_e")) out.elements.push_back(R{*e, *n2, 1.0 / w.ohms});
    return {};
}

RecipeResult inductor_rs1_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out) {
    const auto n1 = recipe::node(in, comp, "1");
    const auto n2 = recipe::node(in, comp, "2");
    if (!n1 || !n2) return {};
    const Winding w = winding_of(in, comp);
    if (!usable(w)) return std::unexpected(recipe::value_error(comp));
    const auto m = inner_node(in.circuit, comp.ref, "_m");
    if (!m) return std::unexpected(m.error());
    const auto xl = inner_node(in.circuit, comp.ref, "_xl");
    if (!xl) return std::unexpected(xl.error());
    // The rs1 layout is the mirror of rs2: the resistance sits on pin 1 and the gyrator on pin 2,
    // joined by inner node _m. Here the resistance is always added, because this recipe does not
    // check extra_inputs.
    out.elements.push_back(R{*n1, *m, 1.0 / w.ohms});
    add_gyrator_inductor(out.elements, out.capacitors, in.transient, *m, *n2, *xl, w.henries);
    return {};
}

}  // namespace solver
