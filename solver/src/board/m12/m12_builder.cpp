// The twin board's variant records and the laws of its controls.
#include <algorithm>
#include <string>

#include "solver/board/board_store.hpp"
#include "solver/board/m12.hpp"
#include "solver/board/m9.hpp"
#include "solver/board/skryte.hpp"
#include "solver/board/twin_store.hpp"

namespace solver::board {
namespace {

// Bounds-checked lookup. For example, index 10 on a list of ten names is reported through
// board_data_violation with the list's label, its size and the index.
std::string_view at(std::span<const std::string_view> list, std::size_t index, std::string_view what) {
    if (index >= list.size()) {
        board_data_violation("index out of bounds: " + std::string(what) + " has " + std::to_string(list.size()) +
                             " names, index " + std::to_string(index));
    }
    return list[index];
}

// insert_or_assign makes a later setting replace an earlier one for the same name.
void put(std::unordered_map<std::string, double>& map, std::string_view name, double value) {
    map.insert_or_assign(std::string(name), value);
}

// The 35 Ω-end law of the 47 kΩ tracks, shared by the faders and the level pot.
double end_law(double x) { return std::clamp(x, 0.0, 1.0) * kLevelLawSlope + kLevelLawOffset; }

}  // namespace

// Starts from the defaults but clears pots, switches and DC-shorted caps, so only the twin's own
// entries remain. Supplies are set to +15 V and −15 V.
ModelParams build_twin_base() {
    ModelParams p = ModelParams::defaults();
    p.pot_positions.clear();
    p.switch_states.clear();
    p.dc_shorted_caps.clear();
    p.input1_net = std::string(input_net_name());
    p.input2_net = std::string(second_input_net_name());
    p.supplies = {{std::string(positive_supply_net_name()), 15.0}, {std::string(negative_supply_net_name()), -15.0}};
    p.opamp_gain = 200000.0;
    p.two_stage_opamps = true;
    p.diode_rs = 0.66;
    p.seed = 0;
    p.sw_topology = true;
    // Band pots start at a raw 0.5, which does not pass through end_law, while the level pot gets
    // its own default.
    for (std::string_view pot : twin_band_pot_names()) put(p.pot_positions, pot, 0.5);
    put(p.pot_positions, twin_level_pot_name(), kTwinLevelPotDefault);
    p.switch_states.insert_or_assign(std::string(twin_eq_switch_name()), true);
    // The op-amps named here are put on the unlimited list.
    p.unlimited_opamps.assign(twin_ideal_opamp_names().begin(), twin_ideal_opamp_names().end());
    // Initialise what the variants and the setters will read, here.
    (void)twin_band_capacitor_names();
    (void)twin_master_blocks();
    return p;
}

// Starts from the base record and excludes the components outside the variant's blocks. InputStage
// keeps the base input nets and adds followers. EqNetwork and OutputStage drive their own block's
// input net with the common second input and a 0.01 input resistance.
ModelParams build_twin_variant(EqBoardVariant variant) {
    ModelParams p = build_twin_base();
    // The variant is passed as its underlying number, and twin_variant_components clamps anything
    // above 2.
    const auto left_out = twin_variant_components(static_cast<std::uint8_t>(variant));
    p.excluded_components.assign(left_out.begin(), left_out.end());
    switch (variant) {
        case EqBoardVariant::InputStage:
            p.followers.assign(twin_follower_names().begin(), twin_follower_names().end());
            break;
        case EqBoardVariant::EqNetwork:
            p.input1_net = std::string(twin_network_input_net_name());
            p.input2_net = std::string(second_input_net_name());
            p.input_resistance = 0.01;
            break;
        case EqBoardVariant::OutputStage:
            p.input1_net = std::string(twin_output_input_net_name());
            p.input2_net = std::string(second_input_net_name());
            p.input_resistance = 0.01;
            break;
    }
    return p;
}

// The band index is checked against the pot list, and x goes through the clamped end law. For
// example, x = 1.4 gives the same position as x = 1.
void set_twin_band_pot(ModelParams& p, unsigned band, double x) {
    put(p.pot_positions, at(twin_band_pot_names(), band, "twin band pot list"), end_law(x));
}

// The level pot uses the same clamped law as the band pots.
void set_twin_level_pot(ModelParams& p, double x) { put(p.pot_positions, twin_level_pot_name(), end_law(x)); }

void set_twin_eq_switch(ModelParams& p, bool on) {
    p.switch_states.insert_or_assign(std::string(twin_eq_switch_name()), on);
}

// For each capacitor k, kTwinCapBand[k] chooses the band whose centre frequency sets the prewarp
// factor. For example, k = 0 is in band 0, so its override is 3.3e-07 × prewarp_factor(31.5,
// rate). The name list must hold at least kTwinCapacitorCount names, or at() reports it.
void prewarp_twin_capacitors(ModelParams& p, double rate) {
    const auto caps = twin_band_capacitor_names();
    for (std::size_t k = 0; k < kTwinCapacitorCount; ++k) {
        const double factor = prewarp_factor(kTwinBandFreqs[kTwinCapBand[k]], rate);
        put(p.capacitance_overrides, at(caps, k, "twin capacitor list"), kTwinCapNominal[k] * factor);
    }
}

// Builds on the low-gain record instead of the twin base, then sets the gain to 45000. The
// excluded list is replaced by the two lists joined, and a name found in both is added twice.
ModelParams build_twin_alt() {
    ModelParams p = build_params_3k();
    p.opamp_gain = 45000.0;
    p.supplies = {{std::string(positive_supply_net_name()), 15.0}, {std::string(negative_supply_net_name()), -15.0}};
    p.excluded_components.clear();
    for (std::string_view ref : twin_alt_left_out_1()) p.excluded_components.emplace_back(ref);
    for (std::string_view ref : twin_alt_left_out_2()) p.excluded_components.emplace_back(ref);
    p.extra_inputs = {std::string(twin_alt_termination_net())};
    p.followers.assign(twin_alt_follower_names().begin(), twin_alt_follower_names().end());
    return p;
}

}  // namespace solver::board
