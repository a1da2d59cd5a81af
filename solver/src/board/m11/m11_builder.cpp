// The equalizer board's variant records and the laws of its controls.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "solver/board/block_descriptors.hpp"
#include "solver/board/board_store.hpp"
#include "solver/board/m11.hpp"

namespace solver::board {
namespace {

// This is a bounds-checked read of a store list. An index past the end is reported as a board data
// violation that names the list, its size and the index.
std::string_view at(std::span<const std::string_view> list, std::size_t index, std::string_view what) {
    if (index >= list.size()) {
        board_data_violation("index out of bounds: " + std::string(what) + " has " + std::to_string(list.size()) +
                             " names, index " + std::to_string(index));
    }
    return list[index];
}

// Because insert_or_assign is used, a later put of the same name overwrites the earlier value.
void put(std::unordered_map<std::string, double>& map, std::string_view name, double value) {
    map.insert_or_assign(std::string(name), value);
}

}  // namespace

ModelParams build_m11_base() {
    // The defaults' pots, switches and DC-shorted caps are emptied, so only the board names set
    // below are present.
    ModelParams p = ModelParams::defaults();
    p.pot_positions.clear();
    p.switch_states.clear();
    p.dc_shorted_caps.clear();
    p.input1_net = std::string(input_net_name());
    p.input2_net = std::string(second_input_net_name());
    p.supplies = {{std::string(positive_supply_net_name()), 15.0}, {std::string(negative_supply_net_name()), -15.0}};
    p.opamp_gain = 200000.0;
    p.two_stage_opamps = true;
    p.opamp_gbw = 2.5e6;
    p.opamp_slew = 1.3e7;
    p.opamp_offset = 0.005;
    p.crossover_width = 0.005;
    p.crossover_depth = 0.0;
    p.diode_rs = 0.66;
    p.seed = 0;
    p.sw_topology = true;
    const auto bands = band_pot_names();
    const auto trims_a = trim_a_pot_names();
    const auto trims_b = trim_b_pot_names();
    // Each band pot starts at mid-travel 0.5, and its two trims take their tabled positions
    // kTrimA[i] and kTrimB[i]. at() stops with a violation if a store list is shorter than
    // kBandCount.
    for (std::size_t i = 0; i < kBandCount; ++i) {
        put(p.pot_positions, at(bands, i, "band pot list"), 0.5);
        put(p.pot_positions, at(trims_a, i, "trim A list"), kTrimA[i]);
        put(p.pot_positions, at(trims_b, i, "trim B list"), kTrimB[i]);
    }
    put(p.pot_positions, level_pot_name(), kLevelPotDefault);
    put(p.pot_positions, further_pot_name(), 0.5);
    p.switch_states.insert_or_assign(std::string(eq_switch_name()), true);
    p.unlimited_opamps.assign(ideal_opamp_names().begin(), ideal_opamp_names().end());
    // Initialise what the variants and the running plug-in will read, here, off the audio thread.
    (void)band_capacitor_names();
    (void)m11_master_blocks();
    return p;
}

ModelParams build_m11_variant(EqBoardVariant variant) {
    ModelParams p = build_m11_base();
    // The enum's numeric value indexes the list of components lying outside the variant's blocks,
    // and every one of them is excluded.
    const auto index = static_cast<std::uint8_t>(variant);
    const auto left_out = m11_variant_components(index);
    p.excluded_components.assign(left_out.begin(), left_out.end());
    switch (variant) {
        case EqBoardVariant::InputStage:
            p.followers.assign(follower_names().begin(), follower_names().end());
            break;
        // The network and output variants are driven at their block's driving net (en, then sw),
        // matching driven_nets, through an input resistance of 0.01.
        case EqBoardVariant::EqNetwork:
            p.input1_net = std::string(en_node_name());
            p.input2_net = std::string(second_input_net_name());
            p.input_resistance = 0.01;
            break;
        case EqBoardVariant::OutputStage:
            p.input1_net = std::string(sw_node_name());
            p.input2_net = std::string(second_input_net_name());
            p.input_resistance = 0.01;
            break;
    }
    return p;
}

void set_band_pot(ModelParams& p, unsigned band, double x) {
    // The knob is clamped to [0, 1] and then mapped linearly, so x = 1.4 sets the same position as
    // x = 1.
    put(p.pot_positions, at(band_pot_names(), band, "band pot list"),
        std::clamp(x, 0.0, 1.0) * kBandLawSlope + kBandLawOffset);
}

void set_level_pot(ModelParams& p, double x) { put(p.pot_positions, level_pot_name(), level_pot_position(x)); }

// The result is x·kLevelLawSlope + kLevelLawOffset after clamping, so any x ≤ 0 gives
// kLevelLawOffset.
double level_pot_position(double x) noexcept { return std::clamp(x, 0.0, 1.0) * kLevelLawSlope + kLevelLawOffset; }

void set_eq_switch(ModelParams& p, bool on) { p.switch_states.insert_or_assign(std::string(eq_switch_name()), on); }

// With w = π·freq/rate, the factor is w/tan(w) below kPrewarpLimit and 1 otherwise. For freq 1000
// and rate 48000, w ≈ 0.0654 and the factor ≈ 0.9986.
double prewarp_factor(double freq, double rate) {
    const double w = freq * std::numbers::pi / rate;
    return w < kPrewarpLimit ? w / std::tan(w) : 1.0;
}

void prewarp_capacitors(ModelParams& p, double rate) {
    const auto caps = band_capacitor_names();
    for (std::size_t k = 0; k < kBandCapacitorCount; ++k) {
        // kCapBand maps capacitor k to its band, and that band's frequency sets the factor. The
        // scaled nominal is written as an override by name, replacing any earlier override of the
        // same capacitor.
        const double factor = prewarp_factor(kBandFreqs[kCapBand[k]], rate);
        put(p.capacitance_overrides, at(caps, k, "capacitor list"), kCapNominal[k] * factor);
    }
}

}  // namespace solver::board
