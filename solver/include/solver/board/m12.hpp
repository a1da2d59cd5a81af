// The twin board: a ten-band octave graphic equalizer built like the equalizer board.
//
// Use as the equalizer board's builder (m11.hpp): build_twin_variant(v) for one
// of the three variants, prewarp_twin_capacitors for the model rate, then the
// band, level and EQ setters. The twin has no trims; its faders follow the
// level pot's 35 Ω-end law, and its output stage has no slow block.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "solver/board/m11.hpp"
#include "solver/model_params.hpp"

namespace solver::board {

inline constexpr std::size_t kTwinBandCount = 10;
inline constexpr std::size_t kTwinCapacitorCount = 27;

// Octave band centres, and per capacitor its band and nominal value in farads.
extern const std::array<double, kTwinBandCount> kTwinBandFreqs;
extern const std::array<std::uint8_t, kTwinCapacitorCount> kTwinCapBand;
extern const std::array<double, kTwinCapacitorCount> kTwinCapNominal;

// The level law's value for the twin's default level 0.5128.
inline constexpr double kTwinLevelPotDefault = 0.5127809361702128;

ModelParams build_twin_base();
ModelParams build_twin_variant(EqBoardVariant variant);

void set_twin_band_pot(ModelParams& p, unsigned band, double x);
void set_twin_level_pot(ModelParams& p, double x);
void set_twin_eq_switch(ModelParams& p, bool on);
void prewarp_twin_capacitors(ModelParams& p, double rate);

// 0: input stage, 1: equalizer network, anything else: output stage.
std::span<const BlockDesc> block_descriptors_twin(std::uint8_t variant);
// The twin's whole board: input stage, network (one 30 kΩ load) and output blocks.
std::span<const BlockDesc> twin_master_blocks();
// The twin's components a variant leaves out, computed once per process.
std::span<const std::string> twin_variant_components(std::uint8_t variant);

// The low-gain record with the twin's supplies, left-out stage, termination and followers.
ModelParams build_twin_alt();

}  // namespace solver::board
