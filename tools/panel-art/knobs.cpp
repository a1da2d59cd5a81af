// Knob sprite sheets and the power-switch sprite.
#include "knobs.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "canvas.hpp"

namespace art {
namespace {

// Per-style colours of a knob; cap_radius is in pixels and sits inside the fixed 56-pixel skirt
// that paint_knob draws for every style.
struct KnobStyle {
    Colour cap;
    Colour skirt;
    Colour pointer;
    float cap_radius;
};

// Matches the name exactly: any name other than the four tested here, "level" and misspellings
// alike, gets the last dark style with a 44-pixel cap.
KnobStyle style_of(std::string_view name) {
    if (name == "range") return {{0.24f, 0.24f, 0.25f}, {0.12f, 0.12f, 0.13f}, {0.9f, 0.18f, 0.14f}, 42};
    if (name == "fine") return {{0.72f, 0.72f, 0.70f}, {0.32f, 0.32f, 0.33f}, {0.05f, 0.05f, 0.05f}, 36};
    if (name == "de-sp") return {{0.22f, 0.27f, 0.34f}, {0.10f, 0.12f, 0.15f}, {0.98f, 0.76f, 0.25f}, 42};
    if (name == "mix") return {{0.86f, 0.83f, 0.74f}, {0.25f, 0.24f, 0.22f}, {0.08f, 0.08f, 0.08f}, 42};
    return {{0.09f, 0.09f, 0.10f}, {0.06f, 0.06f, 0.07f}, {0.95f, 0.95f, 0.93f}, 44};  // "level"
}

// Paints one knob centred on (cx, cy) in five layers, each composited over the one before: shadow,
// knurled skirt, cap, rim ring, pointer. Drawing the cap before the skirt, for example, would let
// the skirt cover it.
void paint_knob(Canvas& c, float cx, float cy, const KnobStyle& s, double angle_deg) {
    const float skirt_r = 56.0f;
    const double a = angle_deg * std::numbers::pi / 180.0;
    // (ux, uy) is the pointer's unit direction with y growing downward: 0 degrees gives (0, -1),
    // straight up, and 90 gives (1, 0), to the right, so positive angles turn clockwise.
    const float ux = static_cast<float>(std::sin(a)), uy = static_cast<float>(-std::cos(a));
    // Drop shadow below and to the right.
    c.fill_soft(cx - skirt_r, cy - skirt_r, cx + skirt_r + 4, cy + skirt_r + 6,
                [=](float x, float y) { return sd_circle(x, y, cx + 2, cy + 4, skirt_r - 2); }, 6.0f, Colour{0, 0, 0, 0.55f});
    // Knurled skirt: 36 ridges turning with the knob, lit from the top left.
    c.fill(cx - skirt_r, cy - skirt_r, cx + skirt_r, cy + skirt_r, [=](float x, float y) { return sd_circle(x, y, cx, cy, skirt_r); },
           [=](float x, float y) {
               // Subtracting the knob angle from the pixel's polar angle makes the ridges turn
               // with the pointer; cos(36 phi) gives 36 bright ridges per turn, with ridge in
               // 0..1.
               const double phi = std::atan2(static_cast<double>(y - cy), static_cast<double>(x - cx)) - a;
               const float ridge = 0.5f + 0.5f * static_cast<float>(std::cos(36.0 * phi));
               // Light falls along the top-left to bottom-right diagonal: 1 at the centre, about
               // 1.25 at the rim towards the top left (offset sum near -79) and about 0.75 towards
               // the bottom right.
               const float light = 1.0f - 0.35f * ((x - cx) + (y - cy)) / (2 * skirt_r);
               return shade(s.skirt, light * (0.75f + 0.5f * ridge));
           });
    // Cap with a soft highlight.
    const float r = s.cap_radius;
    c.fill(cx - r, cy - r, cx + r, cy + r, [=](float x, float y) { return sd_circle(x, y, cx, cy, r); }, [=](float x, float y) {
        // d is the distance from a highlight point up and left of the centre, divided by the cap
        // diameter and capped at 1, so the shade factor runs from 1.35 at that point down to 0.75.
        const float d = std::hypot(x - (cx - r * 0.35f), y - (cy - r * 0.4f)) / (2 * r);
        return shade(s.cap, 1.35f - 0.6f * std::min(d, 1.0f));
    });
    // |sd| - 1 is negative only within one pixel of the circle of radius r - 1, which gives a dark
    // ring about two pixels wide on the cap's rim.
    c.fill(cx - r, cy - r, cx + r, cy + r, [=](float x, float y) { return std::fabs(sd_circle(x, y, cx, cy, r - 1)) - 1.0f; },
           Colour{0, 0, 0, 0.35f});
    // Pointer line from near the centre to near the cap's edge.
    c.line(cx + ux * r * 0.25f, cy + uy * r * 0.25f, cx + ux * (r - 5), cy + uy * (r - 5), 5.0f, s.pointer);
}

}  // namespace

// Spreads the frames evenly over 270 degrees: frame 0 is -135, frame 100 is 0, frame 200 is +135,
// 1.35 degrees per step.
double knob_angle_deg(int frame) { return -135.0 + 270.0 * frame / (KNOB_FRAMES - 1); }

vrk::gui::RgbaImage paint_knob_sheet(std::string_view name) {
    const KnobStyle s = style_of(name);
    Canvas c(0, 0, KNOB_CELL * KNOB_COLUMNS, KNOB_CELL * KNOB_ROWS);
    for (int f = 0; f < KNOB_FRAMES; ++f) {
        // Frames fill the grid row by row: frame 157 lands in column 157 % 15 = 7, row 10, centred
        // on (960, 1344); frame 200 is column 5 of row 13, so columns 6..14 of that row stay
        // empty.
        const float cx = static_cast<float>((f % KNOB_COLUMNS) * KNOB_CELL) + KNOB_CELL / 2.0f;
        const float cy = static_cast<float>((f / KNOB_COLUMNS) * KNOB_CELL) + KNOB_CELL / 2.0f;
        paint_knob(c, cx, cy, s, knob_angle_deg(f));
    }
    return c.to_image();
}

// Two 128 x 128 halves, the off lever pointing down and the on lever up, with a red tip only when
// on.
vrk::gui::RgbaImage paint_power_sprite() {
    Canvas c(0, 0, 128, 256);
    for (int half = 0; half < 2; ++half) {
        const bool on = half == 1;
        const float cx = 64, cy = 64.0f + 128.0f * static_cast<float>(half);
        c.fill_soft(cx - 40, cy - 40, cx + 44, cy + 46, [=](float x, float y) { return sd_circle(x, y, cx + 2, cy + 4, 38); }, 5.0f,
                    Colour{0, 0, 0, 0.5f});
        c.fill(cx - 40, cy - 40, cx + 40, cy + 40, [=](float x, float y) { return sd_circle(x, y, cx, cy, 40); }, [=](float x, float y) {
            return shade(Colour{0.66f, 0.66f, 0.64f}, 1.2f - 0.45f * ((x - cx) + (y - cy)) / 80.0f);
        });
        c.circle(cx, cy, 24, Colour{0.12f, 0.12f, 0.12f});
        const float tip_y = on ? cy - 50 : cy + 50;
        c.line(cx + 3, cy + 4, cx + 3, tip_y + 4, 20, Colour{0, 0, 0, 0.45f});
        // The box takes the min and max of cy and tip_y so it encloses the lever either way,
        // padded 12 pixels around the 10-pixel half width.
        c.fill(cx - 12, std::min(cy, tip_y) - 12, cx + 12, std::max(cy, tip_y) + 12,
               [=](float x, float y) { return sd_segment(x, y, cx, cy, cx, tip_y, 10); }, [=](float x, float) {
                   return shade(Colour{0.86f, 0.86f, 0.84f}, 1.25f - 0.5f * (x - cx + 10) / 20.0f);
               });
        c.circle(cx, tip_y, 11, on ? Colour{0.88f, 0.22f, 0.16f} : Colour{0.5f, 0.5f, 0.48f});
    }
    return c.to_image();
}

}  // namespace art
