// The front panel of one side, drawn and operated once per frame on the GUI thread.
//
//   1. The editor fits the 348 x 58.025-unit panel into its central area and hands over a
//      UnitPainter (origin and points per unit).
//   2. draw_side_panel draws the background, the hidden side's markers, the 30 faders, EQ ON,
//      power, the side label, the clip light and the logo, and turns input into gestures.
//   3. It returns whether the logo was clicked (the editor toggles the About window).
// Every change goes through the gestures; values are read from the parameters' views and drawn
// clamped to 0..1, so a non-finite or out-of-range value from the host is never sent back.
#pragma once

#include <array>
#include <atomic>
#include <string_view>

#include "pfw/gestures.hpp"
#include "vrk-common/gui/unit_painter.hpp"
#include "vrk-h47/panel/fader_drag.hpp"
#include "vrk-h47/panel/panel_assets.hpp"
#include "vrk-h47/panel/panel_params.hpp"

namespace vrk::panel {

// Left and right clip slots: the audio thread stores 1.0 after a clipped block, the panel takes
// them with an exchange with 0.0.
using ClipSlots = std::array<std::atomic<float>, 2>;

inline constexpr float CLIP_HOLD_SECONDS = 0.15f;
inline constexpr float WHEEL_NOTCH_POINTS = 40.0f;

struct PanelFrame {
    const PanelAssets& assets;
    gui::UnitPainter placement;
    std::string_view id;  // base of the controls' ids
    const PanelParams& params;
    bool panel_right;
    ClipSlots& clip;
    float dt;  // seconds, 0..0.1
};

// The side shown: right only when "panel-right" is set and the mode is STEREO.
Side shown_side(const PanelParams& params, bool panel_right);

// A usable points-per-unit: positive and finite.
bool usable_unit(float u);

// Draws and operates the panel; returns true when the logo was clicked. With an unusable unit
// nothing is drawn and an open fader gesture is ended.
bool draw_side_panel(const PanelFrame& frame, FaderDrag& drag, float& clip_hold, pfw::Gestures& gestures);

// Where the cap of a row lies for a normalized value, in units (its centre).
ImVec2 cap_centre(const PanelRow& row, double value);

}  // namespace vrk::panel
