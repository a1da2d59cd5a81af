// The front plate of one side and the cut-outs of its switches, painted from the panel layout.
#pragma once

#include "canvas.hpp"
#include "vrk-h47/panel/panel_layout.hpp"

namespace art {

inline constexpr float PX_PER_UNIT = 11.336f;

struct Fonts {
    TextFace& label;  // small print on the plate
    TextFace& bold;   // logo
    TextFace& semi;   // section captions
};

struct SceneState {
    bool eq_on = false;
    bool power_on = false;
};

// Paints the scene of `side` into the canvas (which may cover only part of it).
void paint_side(Canvas& canvas, vrk::panel::Side side, SceneState state, Fonts& fonts);

// The lit clip light, 102 x 102 pixels with its glow fading to transparent.
vrk::gui::RgbaImage paint_clip_light();

}  // namespace art
