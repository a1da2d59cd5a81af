// The switch board's records: every control a switch, driven by stepped settings.
//
// Use: build_switch_board() (or _seeded for a toleranced unit), then
// apply_switch_settings(p, settings, model_rate) whenever the settings or the
// rate change; with a rate the selected frequencies' capacitor groups are prewarped.
#pragma once

#include <cstdint>
#include <optional>

#include "solver/board/w85_settings.hpp"
#include "solver/model_params.hpp"

namespace solver::board {

// Above this normalised frequency w = π·f/fs a group keeps its nominal values.
inline constexpr double kSwitchPrewarpLimit = 1.4;

ModelParams build_switch_board();
// build_switch_board with this seed; the tolerance spread is on for every seed but 0.
ModelParams build_switch_board_seeded(std::uint64_t seed);

// Sets the flags and selector contacts for the clamped settings; with a model rate
// also prewarps the four capacitor groups. A rate that is not a positive finite
// number prewarps with the factor 1 (the nominal values).
void apply_switch_settings(ModelParams& p, const W85Settings& settings, std::optional<double> fs);

// The factor w / tan(w), w = π·f/fs, that prewarping applies below the limit; else 1.
double switch_prewarp_factor(double f, double fs);

}  // namespace solver::board
