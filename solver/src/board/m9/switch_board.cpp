// The switch board's records and its stepped settings.
#include "solver/board/switch_board.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include "solver/board/m5.hpp"
#include "solver/board/switch_store.hpp"

namespace solver::board {
namespace {

// insert_or_assign makes each call replace the switch's earlier state.
void set(ModelParams& p, std::string name, bool on) { p.switch_states.insert_or_assign(std::move(name), on); }

}  // namespace

// Starts from the defaults, clears pots, switches, DC-shorted caps and supplies, and uses the
// second tolerance table. The default settings are then applied with no sample rate, so no
// capacitance overrides are written.
ModelParams build_switch_board() {
    ModelParams p = ModelParams::defaults();
    p.pot_positions.clear();
    p.switch_states.clear();
    p.dc_shorted_caps.clear();
    p.supplies.clear();
    p.input1_net = std::string(switch_input_1_net());
    p.input2_net = std::string(switch_input_2_net());
    p.opamp_gain = 200000.0;
    p.two_stage_opamps = true;
    p.seed = 0;
    p.unlimited_opamps.assign(switch_ideal_opamp_names().begin(), switch_ideal_opamp_names().end());
    p.tolerance_table = m5_tolerance_table();
    p.sw_topology = true;
    W85Settings s;
    s.flag_a = 1;
    s.flag_b = 0;
    s.flag_c = 1;
    s.freq_low = 3;
    s.freq_mid = 3;
    s.freq_high = 3;
    s.pos_a = 6;
    s.pos_b = 6;
    s.pos_c = 6;
    s.freq_cut = 1;
    apply_switch_settings(p, s, std::nullopt);
    return p;
}

// Spread is on only for a non-zero seed, so seed 0 gives the same record as build_switch_board.
ModelParams build_switch_board_seeded(std::uint64_t seed) {
    ModelParams p = build_switch_board();
    p.seed = seed;
    p.spread_on = seed != 0;
    return p;
}

double switch_prewarp_factor(double f, double fs) {
    if (!(fs > 0.0) || !std::isfinite(fs)) return 1.0;
    const double w = std::numbers::pi * f / fs;
    return w < kSwitchPrewarpLimit ? w / std::tan(w) : 1.0;
}

// The settings are clamped first, and the switch names follow from them. flag_a drives the first
// three flag switches.
void apply_switch_settings(ModelParams& p, const W85Settings& settings, std::optional<double> fs) {
    const W85Settings s = settings.clamped();
    const auto flags = switch_flag_names();
    const std::uint8_t flag_values[5] = {s.flag_a, s.flag_a, s.flag_a, s.flag_b, s.flag_c};
    for (std::size_t i = 0; i < flags.size() && i < 5; ++i) set(p, std::string(flags[i]), flag_values[i] != 0);

    // For each frequency row, only the position equal to the setting is on, in both the A and the
    // B switch. For example, freq_low = 3 turns on <base>A_3 and <base>B_3 and turns off the other
    // four pairs.
    const std::pair<std::string_view, std::uint8_t> rows[] = {
        {switch_freq_low_base(), s.freq_low}, {switch_freq_mid_base(), s.freq_mid}, {switch_freq_high_base(), s.freq_high}};
    // The low, mid and high rows have 5, 6 and 5 positions.
    const int counts[] = {5, 6, 5};
    for (std::size_t r = 0; r < 3; ++r) {
        for (int i = 1; i <= counts[r]; ++i) {
            const bool on = i == rows[r].second;
            set(p, std::string(rows[r].first) + "A_" + std::to_string(i), on);
            set(p, std::string(rows[r].first) + "B_" + std::to_string(i), on);
        }
    }
    const auto gains = switch_gain_bases();
    const std::uint8_t positions[3] = {s.pos_a, s.pos_b, s.pos_c};
    // Each gain switch has 11 positions, and only the one equal to pos_a, pos_b or pos_c is on.
    for (std::size_t g = 0; g < gains.size() && g < 3; ++g) {
        for (int i = 1; i <= 11; ++i) set(p, std::string(gains[g]) + "_" + std::to_string(i), i == positions[g]);
    }
    // Both cut bases share one setting over five positions.
    for (int i = 1; i <= 5; ++i) {
        set(p, std::string(switch_cut_base_1()) + std::to_string(i), i == s.freq_cut);
        set(p, std::string(switch_cut_base_2()) + std::to_string(i), i == s.freq_cut);
    }
    // Without a sample rate, capacitance overrides are left as they are. They are not cleared.
    if (!fs) return;
    const double freqs[4] = {s.freq_low_hz(), s.freq_mid_hz(), s.freq_high_hz(), s.freq_cut_hz()};
    // Groups 0 to 3 are the low, mid, high and cut frequencies. Each group's capacitors are scaled
    // from their nominal value by the factor at that group's frequency.
    for (std::size_t g = 0; g < 4; ++g) {
        const double factor = switch_prewarp_factor(freqs[g], *fs);
        for (const auto& [name, nominal] : switch_capacitor_group(g)) {
            p.capacitance_overrides.insert_or_assign(std::string(name), nominal * factor);
        }
    }
}

}  // namespace solver::board
