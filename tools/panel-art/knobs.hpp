// Knob sprite sheets (201 frames in a 15 x 14 grid of 128-pixel cells) and the power-switch sprite.
#pragma once

#include <string_view>

#include "vrk-common/gui/rgba_image.hpp"

namespace art {

inline constexpr int KNOB_CELL = 128;
inline constexpr int KNOB_COLUMNS = 15;
inline constexpr int KNOB_ROWS = 14;
inline constexpr int KNOB_FRAMES = 201;

// Pointer angle of a frame in degrees, 0 straight up, clockwise positive: -135 ... +135.
double knob_angle_deg(int frame);

// `style` is one of "level", "range", "fine", "de-sp", "mix".
vrk::gui::RgbaImage paint_knob_sheet(std::string_view style);

// 128 x 256: off in the upper half, on in the lower half.
vrk::gui::RgbaImage paint_power_sprite();

}  // namespace art
