// The front panel's layout: the fader rows and element rectangles of both sides, in panel units.
//
// The panel is 348 x 58.025 units, x to the right and y downwards from its top-left corner. The
// editor draws its controls from these tables and the art program paints the plates from them, so
// the pictures and the live controls cannot drift apart.
#pragma once

#include <array>
#include <string_view>

namespace vrk::panel {

inline constexpr float PANEL_WIDTH = 348.0f;
inline constexpr float PANEL_HEIGHT = 58.025f;

// One fader slot: the parameter id inside the side's prefix, the cap colour word, the slot rectangle.
struct PanelRow {
    std::string_view id;      // "band_1" ... "band_29" or "level"
    std::string_view colour;  // "grey" or "red"
    float x, y, w, h;
};

struct PanelRect {
    float x, y, w, h;
};

struct PanelPoint {
    float x, y;
};

inline constexpr std::size_t ROW_COUNT = 30;

struct SideLayout {
    std::array<PanelRow, ROW_COUNT> rows;
    PanelRect eq_rect;
    PanelPoint clip_centre;
    PanelRect power_rect;
    PanelRect logo_rect;
};

// Fader geometry of a row: the cap travels from b (value 0) up to t (value 1).
struct FaderTrack {
    float xc, top, bottom;
    constexpr float travel() const { return bottom - top; }
    constexpr float cap_y(float v) const { return bottom - travel() * v; }
};

constexpr FaderTrack track_of(const PanelRow& r) { return {r.x + r.w / 2, r.y + 1.7f, r.y + r.h - 1.7f}; }

// Left side: band 29 at the left end down to band 1, then the level.
inline constexpr SideLayout LEFT_LAYOUT{
    {{
    {"band_29", "grey", 66.2f, 11.3f, 1.6f, 36.4f},
    {"band_28", "grey", 73.664f, 11.3f, 1.6f, 36.4f},
    {"band_27", "grey", 81.129f, 11.3f, 1.6f, 36.4f},
    {"band_26", "grey", 88.593f, 11.3f, 1.6f, 36.4f},
    {"band_25", "grey", 96.057f, 11.3f, 1.6f, 36.4f},
    {"band_24", "grey", 103.521f, 11.3f, 1.6f, 36.4f},
    {"band_23", "grey", 110.986f, 11.3f, 1.6f, 36.4f},
    {"band_22", "grey", 118.45f, 11.3f, 1.6f, 36.4f},
    {"band_21", "grey", 125.914f, 11.3f, 1.6f, 36.4f},
    {"band_20", "grey", 133.379f, 11.3f, 1.6f, 36.4f},
    {"band_19", "grey", 140.843f, 11.3f, 1.6f, 36.4f},
    {"band_18", "grey", 148.307f, 11.3f, 1.6f, 36.4f},
    {"band_17", "grey", 155.771f, 11.3f, 1.6f, 36.4f},
    {"band_16", "grey", 163.236f, 11.3f, 1.6f, 36.4f},
    {"band_15", "grey", 170.7f, 11.3f, 1.6f, 36.4f},
    {"band_14", "grey", 178.164f, 11.3f, 1.6f, 36.4f},
    {"band_13", "grey", 185.629f, 11.3f, 1.6f, 36.4f},
    {"band_12", "grey", 193.093f, 11.3f, 1.6f, 36.4f},
    {"band_11", "grey", 200.557f, 11.3f, 1.6f, 36.4f},
    {"band_10", "grey", 208.021f, 11.3f, 1.6f, 36.4f},
    {"band_9", "grey", 215.486f, 11.3f, 1.6f, 36.4f},
    {"band_8", "grey", 222.95f, 11.3f, 1.6f, 36.4f},
    {"band_7", "grey", 230.414f, 11.3f, 1.6f, 36.4f},
    {"band_6", "grey", 237.879f, 11.3f, 1.6f, 36.4f},
    {"band_5", "grey", 245.343f, 11.3f, 1.6f, 36.4f},
    {"band_4", "grey", 252.807f, 11.3f, 1.6f, 36.4f},
    {"band_3", "grey", 260.271f, 11.3f, 1.6f, 36.4f},
    {"band_2", "grey", 267.736f, 11.3f, 1.6f, 36.4f},
    {"band_1", "grey", 275.2f, 11.3f, 1.6f, 36.4f},
    {"level", "red", 291.2f, 11.3f, 1.6f, 36.4f},
    }},
    {309.5f, 34.3f, 9.0f, 5.4f},
    {314.0f, 14.0f},
    {32.565f, 47.466f, 4.685f, 2.45f},
    {25.367f, 3.599f, 29.166f, 20.309f},
};

// Right side, mirrored: the level first, then band 1 to band 29.
inline constexpr SideLayout RIGHT_LAYOUT{
    {{
    {"level", "red", 55.2f, 11.3f, 1.6f, 36.4f},
    {"band_1", "grey", 71.2f, 11.3f, 1.6f, 36.4f},
    {"band_2", "grey", 78.664f, 11.3f, 1.6f, 36.4f},
    {"band_3", "grey", 86.129f, 11.3f, 1.6f, 36.4f},
    {"band_4", "grey", 93.593f, 11.3f, 1.6f, 36.4f},
    {"band_5", "grey", 101.057f, 11.3f, 1.6f, 36.4f},
    {"band_6", "grey", 108.521f, 11.3f, 1.6f, 36.4f},
    {"band_7", "grey", 115.986f, 11.3f, 1.6f, 36.4f},
    {"band_8", "grey", 123.45f, 11.3f, 1.6f, 36.4f},
    {"band_9", "grey", 130.914f, 11.3f, 1.6f, 36.4f},
    {"band_10", "grey", 138.379f, 11.3f, 1.6f, 36.4f},
    {"band_11", "grey", 145.843f, 11.3f, 1.6f, 36.4f},
    {"band_12", "grey", 153.307f, 11.3f, 1.6f, 36.4f},
    {"band_13", "grey", 160.771f, 11.3f, 1.6f, 36.4f},
    {"band_14", "grey", 168.236f, 11.3f, 1.6f, 36.4f},
    {"band_15", "grey", 175.7f, 11.3f, 1.6f, 36.4f},
    {"band_16", "grey", 183.164f, 11.3f, 1.6f, 36.4f},
    {"band_17", "grey", 190.629f, 11.3f, 1.6f, 36.4f},
    {"band_18", "grey", 198.093f, 11.3f, 1.6f, 36.4f},
    {"band_19", "grey", 205.557f, 11.3f, 1.6f, 36.4f},
    {"band_20", "grey", 213.021f, 11.3f, 1.6f, 36.4f},
    {"band_21", "grey", 220.486f, 11.3f, 1.6f, 36.4f},
    {"band_22", "grey", 227.95f, 11.3f, 1.6f, 36.4f},
    {"band_23", "grey", 235.414f, 11.3f, 1.6f, 36.4f},
    {"band_24", "grey", 242.879f, 11.3f, 1.6f, 36.4f},
    {"band_25", "grey", 250.343f, 11.3f, 1.6f, 36.4f},
    {"band_26", "grey", 257.807f, 11.3f, 1.6f, 36.4f},
    {"band_27", "grey", 265.271f, 11.3f, 1.6f, 36.4f},
    {"band_28", "grey", 272.736f, 11.3f, 1.6f, 36.4f},
    {"band_29", "grey", 280.2f, 11.3f, 1.6f, 36.4f},
    }},
    {29.5f, 34.3f, 9.0f, 5.4f},
    {34.0f, 14.0f},
    {300.565f, 47.466f, 4.685f, 2.45f},
    {293.367f, 3.599f, 29.166f, 20.309f},
};

enum class Side { Left, Right };

constexpr const SideLayout& layout_of(Side side) { return side == Side::Left ? LEFT_LAYOUT : RIGHT_LAYOUT; }

}  // namespace vrk::panel
