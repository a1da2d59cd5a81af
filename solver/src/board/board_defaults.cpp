// Board data: names of the default parameter record.
#include "solver/board/board_defaults.hpp"

#include <array>

namespace solver::board {
namespace {
constexpr std::array<std::string_view, 2> kPots{"RV_LEVEL", "RV_BAL"};
constexpr std::array<std::string_view, 3> kSwitches{"SW_EQ", "SW_PWR", "SW_PAD"};
constexpr std::array<std::string_view, 1> kDcShorted{"C_IN"};
}  // namespace

std::span<const std::string_view> default_pot_names() { return kPots; }
std::span<const std::string_view> default_switch_names() { return kSwitches; }
std::span<const std::string_view> default_dc_shorted_names() { return kDcShorted; }
std::string_view default_input1_net() { return "IN_P"; }
std::string_view default_input2_net() { return "IN_N"; }
std::string_view default_positive_supply_net() { return "VCC"; }
std::string_view default_negative_supply_net() { return "VEE"; }

}  // namespace solver::board
