// The equalizer board builder: the three variant records and the controls the plug-in moves.
//
// Use:
//   1. build_m11_variant(v) gives the record of one variant (input stage,
//      equalizer network or output stage) with every control at its default.
//   2. prewarp_capacitors(p, model_rate) adapts the band capacitors to the
//      engines' trapezoidal integration at that rate.
//   3. set_band_pot / set_eq_switch / set_level_pot move the controls.
#pragma once

#include <array>
#include <cstdint>

#include "solver/model_params.hpp"

namespace solver::board {

enum class EqBoardVariant : std::uint8_t { InputStage = 0, EqNetwork = 1, OutputStage = 2 };

inline constexpr std::size_t kBandCount = 29;
inline constexpr std::size_t kBandCapacitorCount = 72;

// Band centres (ISO third octaves) and the factory positions of the two trims of each band.
extern const std::array<double, kBandCount> kBandFreqs;
extern const std::array<double, kBandCount> kTrimA;
extern const std::array<double, kBandCount> kTrimB;
// Per band capacitor: the band it belongs to and its nominal value in farads.
extern const std::array<std::uint8_t, kBandCapacitorCount> kCapBand;
extern const std::array<double, kBandCapacitorCount> kCapNominal;

// Fader law: the wiper never reaches the ends of the track.
inline constexpr double kBandLawSlope = 0.993;
inline constexpr double kBandLawOffset = 0.0035;
// Level law: 35 Ω kept at each end of the 47 kΩ track.
inline constexpr double kLevelLawSlope = 0.9985106382978723;
inline constexpr double kLevelLawOffset = 0.0007446808510638298;
// The level law's value for the level parameter's default 0.5514.
inline constexpr double kLevelPotDefault = 0.44867655319148936;
// Above this normalised frequency w the capacitors keep their nominal value.
inline constexpr double kPrewarpLimit = 1.5;

ModelParams build_m11_base();
ModelParams build_m11_variant(EqBoardVariant variant);

void set_band_pot(ModelParams& p, unsigned band, double x);
void set_level_pot(ModelParams& p, double x);
// The level pot's position that set_level_pot stores for x (the level law).
double level_pot_position(double x) noexcept;
void set_eq_switch(ModelParams& p, bool on);
void prewarp_capacitors(ModelParams& p, double rate);

// The factor w / tan(w) that prewarping applies to the capacitors of a band centred at `freq`.
double prewarp_factor(double freq, double rate);

}  // namespace solver::board
