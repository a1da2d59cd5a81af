// Dispatch from part class to recipe, and the steps the recipes share.
#include "solver/part_recipes.hpp"

#include <cmath>

namespace solver {

// Chooses the recipe from the part's class alone. Only the transistor recipe and the generic and
// typed op-amp recipes receive the whole PartInfo. Both JFET classes share one recipe, which is
// told apart by passing it the class. Each recipe appends its elements to out and returns an error
// text only for a refused value or a missing inner node.
RecipeResult run_recipe(const RecipeInput& in, const PartInfo& part, const NetlistComponent& comp, Elaboration& out) {
    switch (part.cls) {
        case PartClass::Resistor: return resistor_recipe(in, comp, out);
        case PartClass::Capacitor: return capacitor_recipe(in, comp, out);
        case PartClass::Inductor: return inductor_recipe(in, comp, out);
        case PartClass::InductorRs2: return inductor_rs2_recipe(in, comp, out);
        case PartClass::InductorRs1: return inductor_rs1_recipe(in, comp, out);
        case PartClass::Potentiometer: return potentiometer_recipe(in, comp, out);
        case PartClass::Fixed1k: return fixed_1k_recipe(in, comp, out);
        case PartClass::SwitchOnOff: return switch_on_off_recipe(in, comp, out);
        case PartClass::SwitchChangeover: return switch_changeover_recipe(in, comp, out);
        case PartClass::Diode: return diode_recipe(in, comp, out);
        case PartClass::Zener: return zener_recipe(in, comp, out);
        case PartClass::Led: return led_recipe(in, comp, out);
        case PartClass::Bjt: return bjt_recipe(in, part, comp, out);
        case PartClass::NjfetA:
        case PartClass::NjfetB: return njfet_recipe(in, part.cls, comp, out);
        case PartClass::PmosArray: return pmos_array_recipe(in, comp, out);
        case PartClass::OpAmpSingleStage: return single_stage_opamp_recipe(in, comp, out);
        case PartClass::OpAmpGeneric: return generic_opamp_recipe(in, part, comp, out);
        case PartClass::OpAmpTyped: return typed_opamp_recipe(in, part, comp, out);
        case PartClass::OpAmpModule: return opamp_module_recipe(in, comp, out);
    }
    // Reached only when part.cls holds a value outside the listed enumerators; the empty result
    // adds nothing and reports no error.
    return {};
}

namespace recipe {

// Resolves the named pin of this component through the circuit and the pin remapping in params.
// Every recipe treats an empty result as a reason to skip the part without error.
std::optional<Node> node(const RecipeInput& in, const NetlistComponent& comp, std::string_view pin) {
    return pin_node(in.circuit, in.params.pin_remap, comp.ref, pin);
}

// Builds the one error text used by every recipe that refuses a value: the reference followed by
// the raw value text in quotes.
std::string value_error(const NetlistComponent& comp) { return comp.ref + ": hodnota '" + comp.value + "'"; }

std::expected<double, std::string> value(const NetlistComponent& comp,
                                         const std::unordered_map<std::string, double>& overrides, Parser parser) {
    // An override keyed by the reference wins over the value text, so a part whose text would not
    // parse still works when it is overridden.
    if (const auto it = overrides.find(comp.ref); it != overrides.end()) return it->second;
    if (const auto parsed = parser(comp.value)) return *parsed;
    return std::unexpected(value_error(comp));
}

// Linear scan with an exact, case-sensitive comparison; an empty list is never matched.
bool listed(const std::vector<std::string>& list, std::string_view name) {
    for (const std::string& entry : list) {
        if (entry == name) return true;
    }
    return false;
}

// Returns the first entry whose name equals the reference, so a later duplicate is ignored.
std::optional<double> flicker_amp2(const ModelParams& params, std::string_view ref) {
    for (const auto& [name, amp2] : params.flicker_noise) {
        if (name == ref) return amp2;
    }
    return std::nullopt;
}

// Refuses 0, inf and NaN. It also refuses a denormal whose reciprocal overflows: for example,
// 1e-320 gives 1/ohms = inf. A value that passes can therefore be inverted safely by the caller.
bool usable_resistance(double ohms) { return std::isfinite(ohms) && ohms != 0.0 && std::isfinite(1.0 / ohms); }

}  // namespace recipe
}  // namespace solver
