// The parameters the front panel reads, as views, with the full ids its gestures use.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "pfw/param_view.hpp"
#include "vrk-h47/panel/panel_layout.hpp"

namespace vrk::panel {

inline constexpr std::size_t BAND_COUNT = 29;

// One side's controls; the parameters' full ids are "l_<id>" and "r_<id>".
struct SideViews {
    std::array<const pfw::ParamView*, BAND_COUNT> bands{};
    const pfw::ParamView* level = nullptr;
    const pfw::ParamView* eq_on = nullptr;
};

struct PanelParams {
    SideViews left, right;
    const pfw::ParamView* power = nullptr;  // "power"
    const pfw::ParamView* mode = nullptr;   // "mode": LINK (index 0) or STEREO (index 1)

    const SideViews& side(Side s) const { return s == Side::Left ? left : right; }
    bool stereo() const { return mode->normalized() >= 0.5; }
    bool power_on() const { return power->normalized() >= 0.5; }
};

// The side's parameter of a layout row: "band_N" (N in 1..29) selects band N, any other id the level.
const pfw::ParamView& row_param(const SideViews& side, std::string_view row_id);
// The full parameter id of a side's control: "l_band_3", "r_level", "l_eq_on".
std::string full_param_id(Side side, std::string_view local_id);

}  // namespace vrk::panel
