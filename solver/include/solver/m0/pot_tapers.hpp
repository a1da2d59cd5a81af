// Pot laws of other boards: a logarithmic taper, a pot with fixed end resistances and a part lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "solver/model_params.hpp"
#include "solver/rt_blocks/block_engine.hpp"

namespace solver::m0 {

// Logarithmic taper over 50 dB: 0 → 0, 0.5 → 0.05324, 1 → 1; positions outside [0, 1] are clamped.
double log_taper(double x) noexcept;

struct EndTaper {
    double wiper = 0.0;  // wiper position as a fraction of the whole track
    double end = 0.0;    // the two end resistances together, as a fraction of the track
};

// A pot of total resistance `ohms` with 35 Ω fixed at each end: wiper (1 − 70/R)·x + 35/R.
// A pot of at most 70 Ω (or a NaN resistance) is all end resistance: the wiper sits at 0.5.
EndTaper end_resistance_taper(double x, double ohms) noexcept;

struct PartTerminals {
    std::uint64_t net_node = 0;   // node of the net
    std::uint64_t part_node = 0;  // inner node "{part}_m" of the part
    double ohms = 0.0;            // the part's resistance override, 5 Ω when it has none
};

// The node of `net`, the inner node "{part}_m" and the part's resistance; absent when
// the engine knows either node by no name. The inductor board names its net and part.
std::optional<PartTerminals> m_part_terminals(const BlockEngine& engine, const ModelParams& params,
                                            std::string_view net, std::string_view part);
// The same for the net and part the inductor board names in the hidden store.
std::optional<PartTerminals> m_part_terminals(const BlockEngine& engine, const ModelParams& params);

}  // namespace solver::m0
