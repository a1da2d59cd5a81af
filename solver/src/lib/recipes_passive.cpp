// Recipes of resistors, capacitors, potentiometers, the fixed 1 kΩ part and switches.
#include <algorithm>
#include <cmath>

#include "solver/part_recipes.hpp"
#include "solver/value/rkm_value.hpp"

namespace solver {

// Uses pins 1 and 2. The value comes from an override or the parsed text and is scaled by
// spread_factor before the check, so the scaled result is what must be usable.
RecipeResult resistor_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out) {
    const auto a = recipe::node(in, comp, "1");
    const auto b = recipe::node(in, comp, "2");
    if (!a || !b) return {};
    const auto v = recipe::value(comp, in.params.value_overrides, parse_resistance);
    if (!v) return std::unexpected(v.error());
    const double ohms = *v * in.params.spread_factor(comp.ref);
    // 0 Ω, inf or NaN would put a non-finite conductance into every later solve.
    if (!recipe::usable_resistance(ohms)) return std::unexpected(recipe::value_error(comp));
    out.elements.push_back(R{*a, *b, 1.0 / ohms});
    // Noise density is four_kt / ohms; for example, 10 kΩ gives four_kt × 1e-4. A flicker source
    // is added only when flicker_noise has an entry for this reference.
    if (in.params.noise_on) {
        out.elements.push_back(Noise{*a, *b, in.context.four_kt / ohms, 0.0});
        if (const auto amp2 = recipe::flicker_amp2(in.params, comp.ref)) {
            Noise1f flicker;
            flicker.a = *a;
            flicker.b = *b;
            flicker.amp2 = *amp2;
            out.elements.push_back(flicker);
        }
    }
    return {};
}

RecipeResult capacitor_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out) {
    // A compensation capacitor is modelled by the op-amp it compensates.
    for (const CompensationPair& pair : in.pairs) {
        // This check runs before pins are resolved, so a paired capacitor adds nothing in either
        // analysis.
        if (pair.cap == comp.ref) return {};
    }
    const auto a = recipe::node(in, comp, "1");
    const auto b = recipe::node(in, comp, "2");
    if (!a || !b) return {};
    // In DC a capacitor adds nothing unless it is listed in dc_shorted_caps, which puts a fixed
    // 1000 between its pins. The value text is not parsed in DC, so a bad value fails only in
    // transient.
    if (!in.transient) {
        if (recipe::listed(in.params.dc_shorted_caps, comp.ref)) out.elements.push_back(R{*a, *b, 1000.0});
        return {};
    }
    const auto v = recipe::value(comp, in.params.capacitance_overrides, parse_capacitance);
    if (!v) return std::unexpected(v.error());
    const double farads = *v * in.params.spread_factor(comp.ref);
    // Only a non-finite capacitance is refused here; the finite value goes unchanged into the
    // capacitor list.
    if (!std::isfinite(farads)) return std::unexpected(recipe::value_error(comp));
    out.capacitors.push_back(CapacitorEntry{*a, *b, farads});
    return {};
}

RecipeResult potentiometer_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out) {
    const auto n1 = recipe::node(in, comp, "1");
    const auto wiper = recipe::node(in, comp, "2");
    const auto n3 = recipe::node(in, comp, "3");
    if (!n1 || !wiper || !n3) return {};
    // The track value comes from an override or parsed text times the spread factor. The wiper
    // position defaults to 0.5 when none is stored.
    const auto ohms = recipe::pot_track_ohms(in.params, comp);
    if (!ohms) return std::unexpected(ohms.error());
    const auto pos = in.params.pot_positions.find(comp.ref);
    // For example, 10 kΩ at position 0.3 gives r1 = 3 kΩ from pin 1 to the wiper and r2 = 7 kΩ
    // from the wiper to pin 3.
    const auto [r1, r2] = recipe::pot_halves(*ohms, pos == in.params.pot_positions.end() ? 0.5 : pos->second);
    // The clamp cannot rescue a zero or non-finite track, so that case is refused here.
    if (!recipe::usable_resistance(r1) || !recipe::usable_resistance(r2)) {
        return std::unexpected(recipe::value_error(comp));
    }
    out.elements.push_back(R{*n1, *wiper, 1.0 / r1});
    out.elements.push_back(R{*wiper, *n3, 1.0 / r2});
    if (in.params.noise_on) {
        out.elements.push_back(Noise{*n1, *wiper, in.context.four_kt / r1, 0.0});
        out.elements.push_back(Noise{*wiper, *n3, in.context.four_kt / r2, 0.0});
    }
    return {};
}

namespace recipe {

// Follows the same override, parse and spread path as the resistor recipe, shared with the
// potentiometer recipe.
std::expected<double, std::string> pot_track_ohms(const ModelParams& params, const NetlistComponent& comp) {
    const auto v = value(comp, params.value_overrides, parse_resistance);
    if (!v) return std::unexpected(v.error());
    return *v * params.spread_factor(comp.ref);
}

PotHalves pot_halves(double track_ohms, double position) noexcept {
    // For a finite non-zero track the clamp keeps both halves non-zero. For example, position 0
    // becomes 1e-6, so 10 kΩ splits into 0.01 Ω and just under 10 kΩ.
    const double p = std::clamp(position, 1e-6, 0.999999);
    return {track_ohms * p, track_ohms * (1.0 - p)};
}

}  // namespace recipe

RecipeResult fixed_1k_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out) {
    const auto a = recipe::node(in, comp, "1");
    const auto b = recipe::node(in, comp, "2");
    if (!a || !b) return {};
    // The 0.001 is fixed and the value text is ignored; pins 1 and 2 are used.
    out.elements.push_back(R{*a, *b, 0.001});
    return {};
}

RecipeResult switch_on_off_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out) {
    const auto state = in.params.switch_states.find(comp.ref);
    // A switch with no stored state, or a false state, adds nothing.
    if (state == in.params.switch_states.end() || !state->second) return {};  // open
    const auto a = recipe::node(in, comp, "1");
    const auto b = recipe::node(in, comp, "2");
    if (!a || !b) return {};
    out.elements.push_back(R{*a, *b, 10.0});
    return {};
}

RecipeResult switch_changeover_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out) {
    const auto state = in.params.switch_states.find(comp.ref);
    // A missing state counts as off, which joins pin 2 to pin 3; on joins pin 2 to pin 1.
    const bool on = state != in.params.switch_states.end() && state->second;
    const auto n1 = recipe::node(in, comp, "1");
    const auto common = recipe::node(in, comp, "2");
    const auto n3 = recipe::node(in, comp, "3");
    if (!n1 || !common || !n3) return {};
    out.elements.push_back(R{*common, on ? *n1 : *n3, 10.0});
    return {};
}

}  // namespace solver
