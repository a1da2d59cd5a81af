// Colours and stroke placement for the GUI toolkit.
#include "vrk-common/gui/colour.hpp"

#include <algorithm>
#include <cmath>

namespace vrk::gui {

// Undoes premultiplied alpha: red 64 at alpha 128 becomes 64·255/128 = 127.5, rounded to 128, and
// results are capped at 255. A fully transparent colour gives transparent black.
ImU32 to_straight(Rgba c) {
    if (c.a == 0) return IM_COL32(0, 0, 0, 0);
    const auto un = [&](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::min(255L, std::lround(v * 255.0 / c.a)));
    };
    return IM_COL32(un(c.r), un(c.g), un(c.b), c.a);
}

// Grows the rectangle by half the stroke width on every side, so width 2 turns (10,10)–(20,20)
// into (9,9)–(21,21); stroke_inside shrinks it by the same amount.
ImRect stroke_outside(ImVec2 min, ImVec2 max, float width) {
    const float h = width / 2;
    return ImRect(ImVec2(min.x - h, min.y - h), ImVec2(max.x + h, max.y + h));
}

ImRect stroke_inside(ImVec2 min, ImVec2 max, float width) {
    const float h = width / 2;
    return ImRect(ImVec2(min.x + h, min.y + h), ImVec2(max.x - h, max.y - h));
}

// Rounds to whole pixels within 0..255: NaN and infinities give 0, and 2.5 gives 3.
float corner_radius(float x) {
    if (!std::isfinite(x)) return 0.0f;
    return std::clamp(std::round(x), 0.0f, 255.0f);  // std::round takes halves away from zero
}

}  // namespace vrk::gui
