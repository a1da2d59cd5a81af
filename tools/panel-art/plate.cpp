// The front plate of one side and the cut-outs of its switches, painted from the panel layout.
#include "plate.hpp"

#include <array>
#include <cmath>
#include <string>

namespace art {
namespace {

using vrk::panel::PanelRect;
using vrk::panel::SideLayout;

// Pixels per layout unit: every layout coordinate is multiplied by S, while small pixel offsets
// such as shadow shifts are added unscaled.
constexpr float S = PX_PER_UNIT;

constexpr Colour PLATE{0.17f, 0.175f, 0.18f};
constexpr Colour PRINT{0.86f, 0.85f, 0.80f};
constexpr Colour PRINT_DIM{0.62f, 0.61f, 0.58f};
constexpr Colour SLOT{0.035f, 0.035f, 0.04f};
constexpr Colour ACCENT{0.79f, 0.64f, 0.31f};

// The printed legends (band frequencies, dB marks, level scale), in units: the em size gives figures
// 0.74 em tall, about 9 px at the default window, and "12.5k" about 6 units wide, which leaves a
// clear gap to the next band's label.
constexpr float LEGEND_EM = 3.1f;
// Half the figure height in units, about 1.147, used to place a band label so its ink ends
// LEGEND_GAP above the slot.
constexpr float LEGEND_HALF_HEIGHT = 0.74f * LEGEND_EM / 2;
constexpr float LEGEND_GAP = 0.6f;  // between a legend and the nearest tick or slot

// The label of band n is BAND_LABELS[n - 1], since band numbers start at 1.
constexpr std::array<const char*, 29> BAND_LABELS = {
    "31.5", "40", "50", "63", "80", "100", "125", "160", "200", "250", "315", "400", "500", "630", "800",
    "1k", "1.25k", "1.6k", "2k", "2.5k", "3.15k", "4k", "5k", "6.3k", "8k", "10k", "12.5k", "16k", "20k"};

// Returns the number after "band_", e.g. "band_12" gives 12, and 0 for any id without that prefix;
// std::stoi reads only leading digits and throws if none follow.
int band_number(std::string_view id) {
    if (!id.starts_with("band_")) return 0;
    return std::stoi(std::string(id.substr(5)));
}

void paint_base(Canvas& c) {
    // A signed distance of -1 everywhere gives full coverage, so the metal paints every pixel of
    // the plate box.
    const float w = vrk::panel::PANEL_WIDTH * S, h = vrk::panel::PANEL_HEIGHT * S;
    // Brushed metal: streaks along x, a soft light from the top.
    c.fill(0, 0, w, h, [](float, float) { return -1.0f; }, [h](float x, float y) {
        // Truncating y makes each pixel row its own streak; x / 53 and x / 7 hold one hash value
        // over runs of 53 and 7 pixels, giving a long and a short grain along x.
        const auto row = static_cast<std::int64_t>(y);
        const float streak = 0.6f * hash01(row, static_cast<std::int64_t>(x / 53.0f), 1) +
                             0.4f * hash01(row, static_cast<std::int64_t>(x / 7.0f), 2);
        // Brightness falls linearly from 1.08 at the top to 0.92 at the bottom, and the streak
        // term scales it by 0.94..1.06.
        const float light = 1.08f - 0.16f * (y / h);
        return shade(PLATE, light * (0.94f + 0.12f * streak));
    });
    // Bevel: a light edge on top, a dark one below, a thin frame all round.
    c.line(0, 1.5f, w, 1.5f, 3.0f, Colour{1, 1, 1, 0.10f});
    // Both bevel lines are 3 pixels wide, centred 1.5 pixels in, so each reaches exactly to its
    // edge.
    c.line(0, h - 1.5f, w, h - 1.5f, 3.0f, Colour{0, 0, 0, 0.45f});
    // Mounting screws in the four corners.
    for (const float sx : {6.0f, vrk::panel::PANEL_WIDTH - 6.0f})
        for (const float sy : {5.0f, vrk::panel::PANEL_HEIGHT - 5.0f}) {
            // Screws sit 6 units in from the sides and 5 from top and bottom; the dark circle
            // offset by (2, 3) pixels is the shadow and the diagonal line the screw slot.
            const float cx = sx * S, cy = sy * S, r = 1.5f * S;
            c.circle(cx + 2, cy + 3, r, Colour{0, 0, 0, 0.5f});
            c.fill(cx - r, cy - r, cx + r, cy + r, [=](float x, float y) { return sd_circle(x, y, cx, cy, r); },
                   [=](float x, float y) { return shade(Colour{0.62f, 0.62f, 0.6f}, 1.1f - 0.4f * ((x - cx) + (y - cy)) / (2 * r)); });
            c.line(cx - r * 0.7f, cy - r * 0.7f, cx + r * 0.7f, cy + r * 0.7f, 0.3f * S, Colour{0.1f, 0.1f, 0.1f});
        }
}

// Paints one fader row: the lip, well and groove, then either the level scale, returning early, or
// dB ticks on both sides, with figures only when scale_left, and the band's frequency above.
void paint_fader_slot(Canvas& c, const vrk::panel::PanelRow& row, Fonts& fonts, bool scale_left) {
    const auto t = vrk::panel::track_of(row);
    const float x0 = row.x * S, x1 = (row.x + row.w) * S, y0 = row.y * S, y1 = (row.y + row.h) * S;
    // The lip is drawn 2 pixels larger (3 below) before the well, so the well covers it and leaves
    // only a pale rim.
    c.rounded_rect(x0 - 2, y0 - 2, x1 + 2, y1 + 3, 0.8f * S, Colour{1, 1, 1, 0.08f});  // lip
    c.rounded_rect(x0, y0, x1, y1, 0.8f * S, Colour{0.07f, 0.07f, 0.075f});
    // The groove is 0.44 units wide, centred on the track's xc, and runs 0.9 units past both ends
    // of the cap's travel.
    c.rounded_rect((t.xc - 0.22f) * S, (t.top - 0.9f) * S, (t.xc + 0.22f) * S, (t.bottom + 0.9f) * S, 0.2f * S, SLOT);
    const bool level = row.id == "level";
    if (level) {
        // Level scale 0..10 along the travel.
        for (int i = 0; i <= 10; ++i) {
            // cap_y maps a 0..1 fraction of the travel to y in units; marks 0, 5 and 10 get
            // 1.5-unit ticks, the others 0.9, and only even marks get figures.
            const float y = t.cap_y(static_cast<float>(i) / 10.0f) * S;
            const float len = (i % 5 == 0) ? 1.5f : 0.9f;
            c.line((t.xc + 1.1f) * S, y, (t.xc + 1.1f + len) * S, y, 0.16f * S, PRINT_DIM);
            if (i % 2 == 0) {
                const std::string text = std::to_string(i);
                const float half = fonts.label.measure(text, LEGEND_EM * S) / 2;
                // Adding half the measured width puts each figure's left edge LEGEND_GAP past the
                // tick area, so figures are left-aligned whatever their width.
                fonts.label.draw_centred(c, text, (t.xc + 2.6f + LEGEND_GAP) * S + half, y, LEGEND_EM * S, PRINT);
            }
        }
        fonts.semi.draw_centred(c, "LEVEL", t.xc * S, (row.y - LEGEND_GAP - 1.2f) * S, 3.3f * S, ACCENT);
        return;
    }
    // Ticks at +12, +6, 0, -6 and -12 dB.
    for (int db = -12; db <= 12; db += 6) {
        // Maps -12..+12 dB to fractions 0..1: -12 gives 0, 0 gives 0.5, +12 gives 1.
        const float y = t.cap_y(static_cast<float>(db + 12) / 24.0f) * S;
        const float len = db == 0 ? 1.5f : 1.0f;
        c.line((t.xc - 1.1f - len) * S, y, (t.xc - 1.1f) * S, y, 0.16f * S, PRINT_DIM);
        c.line((t.xc + 1.1f) * S, y, (t.xc + 1.1f + len) * S, y, 0.16f * S, PRINT_DIM);
        if (scale_left) {
            // std::to_string already gives "-6" its sign, so only positive values get a "+"; 0
            // prints bare.
            const std::string text = db > 0 ? "+" + std::to_string(db) : std::to_string(db);
            // Right-aligned clear of the longest tick.
            const float half = fonts.label.measure(text, LEGEND_EM * S) / 2;
            // 2.6 units is the ticks' 1.1-unit offset plus the 1.5-unit 0 dB tick, the longest
            // one.
            fonts.label.draw_centred(c, text, (t.xc - 2.6f - LEGEND_GAP) * S - half, y, LEGEND_EM * S, PRINT);
        }
    }
    const int n = band_number(row.id);
    // Any number outside 1..29, including 0 for non-band ids, gets no frequency label, which keeps
    // the array index in range.
    if (n >= 1 && n <= 29)
        fonts.label.draw_centred(c, BAND_LABELS[static_cast<std::size_t>(n - 1)], t.xc * S,
                                 (row.y - LEGEND_GAP - LEGEND_HALF_HEIGHT) * S, LEGEND_EM * S, PRINT);
}

// The logo panel: a dark rounded box, an accent outline 0.6 units inside it, and two centred lines
// of text at 36% and 74% of its height.
void paint_logo(Canvas& c, const PanelRect& g, Fonts& fonts) {
    const float x0 = g.x * S, y0 = g.y * S, x1 = (g.x + g.w) * S, y1 = (g.y + g.h) * S;
    c.rounded_rect(x0, y0, x1, y1, 1.2f * S, Colour{0.08f, 0.085f, 0.09f});
    c.fill(x0, y0, x1, y1, [=](float x, float y) {
        // |sd| - 0.1 S is negative only within 0.1 units of the inset rounded rectangle, giving an
        // outline about 0.2 units wide rather than a filled shape.
        return std::fabs(sd_round_rect(x, y, x0 + 0.6f * S, y0 + 0.6f * S, x1 - 0.6f * S, y1 - 0.6f * S, 0.8f * S)) - 0.1f * S;
    }, ACCENT);
    const float cx = (g.x + g.w / 2) * S;
    fonts.bold.draw_centred(c, "KUV", cx, (g.y + g.h * 0.36f) * S, 9.5f * S, ACCENT);
    fonts.semi.draw_centred(c, "VRK-H47", cx, (g.y + g.h * 0.74f) * S, 5.4f * S, PRINT);
}

void paint_eq_button(Canvas& c, const PanelRect& r, bool on, Fonts& fonts) {
    const float x0 = r.x * S, y0 = r.y * S, x1 = (r.x + r.w) * S, y1 = (r.y + r.h) * S;
    fonts.semi.draw_centred(c, "EQ ON", (r.x + r.w / 2) * S, (r.y - 2.5f) * S, 2.2f * S, PRINT);
    // The well, then the cap; pressed in when on, with its lamp lit.
    c.rounded_rect(x0 - 0.5f * S, y0 - 0.5f * S, x1 + 0.5f * S, y1 + 0.9f * S, 0.8f * S, Colour{0.02f, 0.02f, 0.02f});
    // When on, the cap and lamp shift down 0.35 units; the shadow's top moves with them but its
    // bottom stays, so the pressed cap shows less shadow.
    const float depth = on ? 0.35f * S : 0.0f;
    c.rounded_rect(x0 + 2, y0 + 4 + depth, x1 + 2, y1 + 5, 0.5f * S, Colour{0, 0, 0, 0.6f});
    // The cap darkens by 0.2 from top to bottom, and by a further factor of 0.86 when pressed.
    c.fill(x0, y0 + depth, x1, y1 + depth, [=](float x, float y) { return sd_round_rect(x, y, x0, y0 + depth, x1, y1 + depth, 0.5f * S); },
           [=](float, float y) { return shade(Colour{0.78f, 0.77f, 0.74f}, (on ? 0.86f : 1.0f) * (1.08f - 0.2f * (y - y0) / (y1 - y0))); });
    const float lx0 = x0 + 1.2f * S, lx1 = x1 - 1.2f * S, ly0 = y0 + depth + 0.9f * S, ly1 = ly0 + 0.9f * S;
    const Colour lamp = on ? Colour{0.35f, 1.0f, 0.42f} : Colour{0.12f, 0.2f, 0.13f};
    // Only the lit lamp gets a glow, painted before the lamp so the solid lamp lies on top of it.
    if (on) c.fill_soft(lx0, ly0, lx1, ly1, [=](float x, float y) { return sd_round_rect(x, y, lx0, ly0, lx1, ly1, 0.3f * S); }, 0.8f * S, Colour{0.35f, 1.0f, 0.42f, 0.5f});
    c.rounded_rect(lx0, ly0, lx1, ly1, 0.3f * S, lamp);
}

void paint_clip_socket(Canvas& c, vrk::panel::PanelPoint p, Fonts& fonts) {
    const float cx = p.x * S, cy = p.y * S;
    fonts.semi.draw_centred(c, "CLIP", cx, (p.y + 5.4f) * S, 2.2f * S, PRINT);
    // Shadow first, then a bezel of radius 3 units lit from the top left, a dark red lens of 2.1
    // units (the radius paint_clip_light also uses) and a small highlight.
    c.circle(cx + 2, cy + 3, 3.0f * S, Colour{0, 0, 0, 0.55f});
    c.fill(cx - 3 * S, cy - 3 * S, cx + 3 * S, cy + 3 * S, [=](float x, float y) { return sd_circle(x, y, cx, cy, 3.0f * S); },
           [=](float x, float y) { return shade(Colour{0.7f, 0.7f, 0.68f}, 1.15f - 0.5f * ((x - cx) + (y - cy)) / (6 * S)); });
    c.circle(cx, cy, 2.1f * S, Colour{0.16f, 0.03f, 0.03f});
    c.circle(cx - 0.6f * S, cy - 0.7f * S, 0.5f * S, Colour{1, 1, 1, 0.18f});
}

void paint_power_switch(Canvas& c, const PanelRect& p, bool on, Fonts& fonts) {
    const float x0 = p.x * S, y0 = p.y * S, x1 = (p.x + p.w) * S, y1 = (p.y + p.h) * S;
    fonts.semi.draw_centred(c, "POWER", (p.x + p.w / 2) * S, (p.y - 2.0f) * S, 2.0f * S, PRINT);
    fonts.label.draw_centred(c, "OFF", (p.x - 2.2f) * S, (p.y + p.h / 2) * S, 1.4f * S, PRINT_DIM);
    fonts.label.draw_centred(c, "ON", (p.x + p.w + 1.9f) * S, (p.y + p.h / 2) * S, 1.4f * S, PRINT_DIM);
    c.rounded_rect(x0 - 0.3f * S, y0 - 0.3f * S, x1 + 0.3f * S, y1 + 0.3f * S, 1.4f * S, Colour{0.02f, 0.02f, 0.02f});
    // The lever: a rounded knob thrown to the left (off) or right (on).
    const float knob_w = p.w * 0.48f * S;
    // The lever takes 48% of the switch width, flush with the left end when off and the right end
    // when on.
    const float kx0 = on ? x1 - knob_w : x0, kx1 = kx0 + knob_w;
    c.rounded_rect(kx0 + 2, y0 + 3, kx1 + 2, y1 + 3, 1.0f * S, Colour{0, 0, 0, 0.5f});
    c.fill(kx0, y0, kx1, y1, [=](float x, float y) { return sd_round_rect(x, y, kx0, y0, kx1, y1, 1.0f * S); },
           [=](float, float y) { return shade(on ? Colour{0.85f, 0.2f, 0.16f} : Colour{0.55f, 0.55f, 0.53f}, 1.15f - 0.35f * (y - y0) / (y1 - y0)); });
}

}  // namespace

// Paints the scene back to front in a fixed order, base first, so every later part is composited
// over the metal.
void paint_side(Canvas& c, vrk::panel::Side side, SceneState state, Fonts& fonts) {
    const SideLayout& l = vrk::panel::layout_of(side);
    paint_base(c);
    // Only the first non-level row gets the dB figures; the level row never clears first_band, so
    // it may come before or after the bands.
    bool first_band = true;
    for (const auto& row : l.rows) {
        const bool band = row.id != "level";
        paint_fader_slot(c, row, fonts, band && first_band);
        if (band) first_band = false;
    }
    paint_logo(c, l.logo_rect, fonts);
    paint_eq_button(c, l.eq_rect, state.eq_on, fonts);
    paint_clip_socket(c, l.clip_centre, fonts);
    paint_power_switch(c, l.power_rect, state.power_on, fonts);
}

vrk::gui::RgbaImage paint_clip_light() {
    Canvas c(0, 0, 102, 102);
    // The lens uses the socket's 2.1-unit radius, about 23.8 pixels, and the glow's softness 48 -
    // lens is about 24.2 pixels.
    const float cx = 51, cy = 51, lens = 2.1f * S;
    c.fill_soft(cx - lens, cy - lens, cx + lens, cy + lens, [=](float x, float y) { return sd_circle(x, y, cx, cy, lens); },
                48.0f - lens, Colour{1.0f, 0.2f, 0.12f, 0.55f});
    c.fill(cx - lens, cy - lens, cx + lens, cy + lens, [=](float x, float y) { return sd_circle(x, y, cx, cy, lens); },
           [=](float x, float y) { return mix(Colour{1.0f, 0.85f, 0.7f}, Colour{0.95f, 0.12f, 0.08f}, std::min(std::hypot(x - cx, y - cy) / lens, 1.0f)); });
    c.circle(cx - 0.6f * S, cy - 0.7f * S, 0.5f * S, Colour{1, 1, 1, 0.35f});
    return c.to_image();
}

}  // namespace art
