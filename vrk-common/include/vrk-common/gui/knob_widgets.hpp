// Panel controls for editors whose panels are photographs with rotary knobs.
//
// Every control draws on a surface laid out in units through a UnitPainter; (x, y) is the centre of
// its drawing. Controls change parameters only through the framework's gestures and keep their
// drag and wheel leftovers in the toolkit's per-id storage, so two editors never share state.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "pfw/gestures.hpp"
#include "pfw/param_view.hpp"
#include "vrk-common/gui/texture.hpp"
#include "vrk-common/gui/unit_painter.hpp"

namespace vrk::gui {

class GuiContext;

struct KnobTextures {
    Texture power_switch;
    std::vector<std::pair<std::string_view, Texture>> knobs;  // "level", "range", "fine", "de-sp", "mix"
};

// Knob sheets: 15 columns x 14 rows of 128-pixel frames, frames 0..200 row by row.
inline constexpr int KNOB_SHEET_COLUMNS = 15;
inline constexpr int KNOB_SHEET_ROWS = 14;
inline constexpr int KNOB_LAST_FRAME = 200;

KnobTextures load_knob_textures(GuiContext& context);
const Texture* find_texture(const KnobTextures& textures, std::string_view key);

// The frame shown for a normalized value: round(clamp(v, 0, 1) * 200); NaN gives 0.
int knob_frame(double value);

void paint_knob_sprite(const UnitPainter& p, const Texture& texture, float x, float y, float size, double value);
void paint_power_sprite(const UnitPainter& p, const Texture& texture, float x, float y, float size, bool on);
void paint_button_plate(const UnitPainter& p, float x, float y, float w, float h, bool pressed, bool ring);
void paint_led(const UnitPainter& p, float x, float y, std::uint8_t kind, bool lit);

bool knob(const UnitPainter& p, std::string_view id, const pfw::ParamView& param, const Texture& texture, float x,
          float y, float size, float label_offset, pfw::Gestures& gestures);
bool cap_fader(const UnitPainter& p, std::string_view id, const pfw::ParamView& param, const Texture& cap, float x,
               float top, float bottom, float cap_width, float cap_height, pfw::Gestures& gestures);
bool toggle_button(const UnitPainter& p, std::string_view id, const pfw::ParamView& param, float x, float y, float w,
                   float h, pfw::Gestures& gestures);
void toggle_bool_param(pfw::Gestures& gestures, const pfw::ParamView& param);

}  // namespace vrk::gui
