// The part-class recipes: what each recognised component appends to an elaboration.
//
// Every recipe resolves its pins first (an unresolved pin ends it silently),
// then reads its value (a bad value ends the elaboration), then its inner nodes.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "solver/circuit.hpp"
#include "solver/elab_context.hpp"
#include "solver/elaborate.hpp"
#include "solver/model_params.hpp"
#include "solver/part_table.hpp"
#include "solver/sections.hpp"

namespace solver {

// Everything a recipe reads besides its component.
struct RecipeInput {
    const Circuit& circuit;
    const ModelParams& params;
    const ElabContext& context;
    const std::vector<Section>& sections;
    const std::vector<CompensationPair>& pairs;
    bool transient;
};

using RecipeResult = std::expected<void, std::string>;

// Runs the recipe of the component's class.
RecipeResult run_recipe(const RecipeInput& in, const PartInfo& part, const NetlistComponent& comp, Elaboration& out);

// Recipe families, one source file each.
RecipeResult resistor_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out);
RecipeResult capacitor_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out);
RecipeResult potentiometer_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out);
RecipeResult fixed_1k_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out);
RecipeResult switch_on_off_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out);
RecipeResult switch_changeover_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out);
RecipeResult inductor_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out);
RecipeResult inductor_rs2_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out);
RecipeResult inductor_rs1_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out);
RecipeResult diode_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out);
RecipeResult zener_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out);
RecipeResult led_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out);
RecipeResult bjt_recipe(const RecipeInput& in, const PartInfo& part, const NetlistComponent& comp, Elaboration& out);
RecipeResult njfet_recipe(const RecipeInput& in, PartClass set, const NetlistComponent& comp, Elaboration& out);
RecipeResult pmos_array_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out);
RecipeResult single_stage_opamp_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out);
RecipeResult generic_opamp_recipe(const RecipeInput& in, const PartInfo& part, const NetlistComponent& comp,
                                  Elaboration& out);
RecipeResult typed_opamp_recipe(const RecipeInput& in, const PartInfo& part, const NetlistComponent& comp,
                                Elaboration& out);
RecipeResult opamp_module_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out);

// Shared steps of the recipes.
namespace recipe {

// Node of a pin of the component (pin_remap first).
std::optional<Node> node(const RecipeInput& in, const NetlistComponent& comp, std::string_view pin);

// "{ref}: hodnota '{value}'".
std::string value_error(const NetlistComponent& comp);

using Parser = std::optional<double> (*)(std::string_view) noexcept;

// The override for the reference when present, else the parsed value text.
std::expected<double, std::string> value(const NetlistComponent& comp,
                                         const std::unordered_map<std::string, double>& overrides, Parser parser);

// True when `name` is an entry of the list.
bool listed(const std::vector<std::string>& list, std::string_view name);

// The first flicker-noise amplitude listed for the reference.
std::optional<double> flicker_amp2(const ModelParams& params, std::string_view ref);

// A resistance whose conductance is finite (not 0 Ω, inf or NaN).
bool usable_resistance(double ohms);

// A potentiometer's track resistance [Ω]: its value (or override) times its spread factor.
std::expected<double, std::string> pot_track_ohms(const ModelParams& params, const NetlistComponent& comp);

// The two halves of a track [Ω] at a wiper position (held to 1e-6 … 0.999999): pin 1 to the
// wiper, then the wiper to pin 3.
struct PotHalves {
    double r1 = 0.0;
    double r2 = 0.0;
};
PotHalves pot_halves(double track_ohms, double position) noexcept;

}  // namespace recipe
}  // namespace solver
