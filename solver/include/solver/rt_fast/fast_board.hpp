// The board data the fast special-case engine reads: role nets, stage nodes, stage parts, prewarp capacitors.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "solver/model_params.hpp"

namespace solver::rt_fast {

// The 35 lookups of the stage's values, in lookup order.
enum Role : std::size_t {
    kRInNeg, kRInPos, kRGround, kRFeedback, kRNegA, kRNegB, kDNeg, kDPos,
    kRClipFwdA, kRClipFwdB, kRClipRevA, kRClipRevB, kDClipFwd, kDClipRev, kCClip, kRClipGround,
    kVOffIn, kVOffShift, kVOffSum, kRSumIn, kRSumBias, kRSumFeedback,
    kRBiasB1, kRBiasB2, kRBiasB3, kRBiasA1, kRBiasA2, kVSupplyB, kVSupplyA,
    kRHalf, kDHalf, kRCouple, kCCouple, kCFeedback, kVSwing,
    kRoleCount,
};

// The nets of one lookup: two nets for a part between nets (the second "0" for ground),
// one net for an op-amp output or a supply.
struct RoleNets {
    std::string_view first;
    std::string_view second;
};

// The seven engine nodes the stage exchanges voltages with, in this order.
enum StageNode : std::size_t { kNodeIn, kNodeClip, kNodeShift, kNodeSum, kNodeHalf, kNodeOut, kNodeRect, kNodeCount };

// One board's data for the engine. Board data is process-wide and immutable: the engine
// borrows this record and the descriptors it names for its whole life.
struct FastBoard {
    std::array<RoleNets, kRoleCount> roles;
    std::array<std::string_view, kNodeCount> nodes;
    std::string_view stage_parts;                                 // whitespace-separated references
    std::array<std::pair<std::string_view, double>, 10> prewarp;  // (capacitor, nominal farads)
    std::span<const BlockDesc> blocks;                            // the board's descriptor set
};

}  // namespace solver::rt_fast
