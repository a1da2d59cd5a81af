// Block descriptor sets and component lists of the equalizer board's three variants.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "solver/model_params.hpp"
#include "solver/netlist.hpp"

namespace solver::board {

// Resistance of the network block's load at its output node.
inline constexpr double kNetworkLoadOhms = 30000.0;

// The whole board: input stage, network, output and slow output blocks.
std::span<const BlockDesc> m11_master_blocks();

// 0: input stage, 1: equalizer network, anything else: output stage.
std::span<const BlockDesc> block_descriptors(std::uint8_t variant);

// The nets every variant keeps besides its blocks' nets: a common net and the two supplies.
std::span<const std::string_view> common_nets();

// The references of the components that are not wholly inside `nets`, sorted by bytes:
// those with no connected pin and those with a pin on a net outside the set.
std::vector<std::string> components_outside(const Netlist& netlist, const NetSet& nets);

// The board's components a variant leaves out, computed once per process.
std::span<const std::string> m11_variant_components(std::uint8_t variant);

}  // namespace solver::board
