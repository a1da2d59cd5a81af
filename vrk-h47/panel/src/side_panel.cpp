// The front panel of one side: drawing, faders, buttons, clip light and logo.
#include "vrk-h47/panel/side_panel.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "vrk-common/gui/colour.hpp"
#include "vrk-common/gui/fonts.hpp"
#include "vrk-common/gui/gui_context.hpp"
#include "vrk-common/gui/interact.hpp"

namespace vrk::panel {
namespace {

using gui::Rgba;

// A cap uses CAP_RED when its row's colour word is "red" and CAP_GREY for anything else.
constexpr Rgba CAP_GREY{230, 229, 224, 255};
constexpr Rgba CAP_RED{232, 42, 36, 255};
constexpr Rgba CAP_SHADOW{0, 0, 0, 200};
constexpr Rgba CAP_GRIP{0, 0, 0, 150};
// The colour of the cap-sized boxes that mark the hidden side's moved faders.
constexpr Rgba MARKER{196, 42, 42, 210};
constexpr Rgba READOUT_LABEL{0, 0, 0, 220};
constexpr Rgba READOUT_TEXT{240, 240, 240, 255};
constexpr Rgba EQ_HOVER{196, 196, 196, 140};
constexpr Rgba EQ_CAPTION{225, 225, 225, 255};
constexpr Rgba POWER_HOVER{182, 182, 182, 120};
constexpr Rgba LABEL_STEREO{235, 235, 235, 255};
constexpr Rgba LABEL_LINK{160, 160, 160, 255};
constexpr Rgba VERSION_TEXT{200, 200, 200, 255};

// Cap size in panel units; markers use the same size.
constexpr float CAP_W = 1.15f, CAP_H = 2.6f;
// For example, with the cap at y 29.5, a press at y 20 is 9.5 units away, so it jumps. A press at
// y 30 is only 0.5 away, so the value is kept.
constexpr float JUMP_DISTANCE = 1.3f;     // units from the cap's centre beyond which a press jumps
constexpr double SEND_THRESHOLD = 1e-6;   // a jump smaller than this is not sent
constexpr double MARKER_THRESHOLD = 1e-4; // hidden-side distance from the default that shows a marker
// Drawn under the logo while it is hovered.
constexpr std::string_view VERSION_LABEL = "v1.6.1";

// NaN becomes 0, and the infinities clamp to 0 and 1.
double clamp01(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// The caps at 60 % opacity while the power is off.
Rgba dimmed(Rgba c) {
    // The channel is scaled by 0.6 and rounded by adding 0.5 and truncating: 230 gives 138.5 and
    // then 138, and 232 gives 139.7 and then 139. The alpha of 153 is 0.6 x 255.
    auto f = [](std::uint8_t x) {
        return static_cast<std::uint8_t>(std::trunc(std::min(std::max(x * 0.6f + 0.5f, 0.0f), 255.0f)));
    };
    return {f(c.r), f(c.g), f(c.b), 153};
}

// Both corners go through the painter's unit-to-screen mapping, so the box scales with the panel's
// origin and points per unit.
ImRect unit_box(const gui::UnitPainter& p, float x0, float y0, float x1, float y1) {
    return ImRect(p.at(x0, y0), p.at(x1, y1));
}

// The box is w x h units centred on (cx, cy).
ImRect centred_box(const gui::UnitPainter& p, float cx, float cy, float w, float h) {
    return unit_box(p, cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2);
}

// The part's hash is seeded with the parent id. The same part name, such as "eq", therefore gives
// different ids under the left and right sides.
ImGuiID child_id(ImGuiID parent, std::string_view part) { return ImHashStr(part.data(), part.size(), parent); }

// With no current context, these three helpers fall back to 1 pixel per point, no scroll and no
// pointer.
float pixels_per_point() {
    const gui::GuiContext* c = gui::GuiContext::current();
    return c != nullptr ? c->pixels_per_point() : 1.0f;
}

float frame_scroll() {
    const gui::GuiContext* c = gui::GuiContext::current();
    return c != nullptr ? c->scroll_y() : 0.0f;
}

std::optional<ImVec2> pointer() {
    const gui::GuiContext* c = gui::GuiContext::current();
    return c != nullptr ? c->pointer() : std::nullopt;
}

// A text centred on a unit point in the given family, falling back to the proportional one.
void centred_text_in(const gui::UnitPainter& p, std::string_view family, float x, float y, std::string_view text,
                     float size_units, Rgba colour) {
    const gui::GuiContext* context = gui::GuiContext::current();
    if (context == nullptr || p.painter == nullptr) return;
    if (!context->has_family(family)) {
        gui::paint_centered_text(p, x, y, text, size_units, colour);
        return;
    }
    const float size = p.len(size_units);
    ImFont* font = context->font(family, size);
    if (font == nullptr || !(size > 0)) return;
    const char* b = text.data();
    const char* e = b + text.size();
    const ImVec2 block = font->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, b, e);
    const ImVec2 c = p.at(x, y);
    p.painter->AddText(font, size, ImVec2(c.x - block.x / 2, c.y - block.y / 2), gui::to_straight(colour), b, e);
}

// The rectangle grows by grow_points on every side before stroke_outside adjusts it for the line
// width.
void outline_outside(const gui::UnitPainter& p, const ImRect& r, float grow_points, float width, Rgba colour,
                     float radius) {
    const ImRect path = gui::stroke_outside(ImVec2(r.Min.x - grow_points, r.Min.y - grow_points),
                                            ImVec2(r.Max.x + grow_points, r.Max.y + grow_points), width);
    p.painter->AddRect(path.Min, path.Max, gui::to_straight(colour), radius, 0, width);
}

// Carries state shared by the 30 fader calls of one frame. refreshed is set by any fader that
// applied a drag update and is read once the loop ends.
struct FaderContext {
    const PanelFrame& frame;
    Side side;
    ImGuiID side_id;
    FaderDrag& drag;
    pfw::Gestures& gestures;
    bool refreshed = false;  // a drag update happened in this frame
};

// The shadow grows 0.18 units past the cap on each side and is drawn first, so it shows only as a
// border. The grip line is 0.874 units long, and its width is at least one point.
void draw_cap(const gui::UnitPainter& p, const PanelRow& row, double v, bool power_on) {
    const ImVec2 c = cap_centre(row, v);
    const Rgba plain = row.colour == "red" ? CAP_RED : CAP_GREY;
    const Rgba colour = power_on ? plain : dimmed(plain);
    const ImRect cap = centred_box(p, c.x, c.y, CAP_W, CAP_H);
    const float grow = p.len(0.18f);
    p.painter->AddRectFilled(ImVec2(cap.Min.x - grow, cap.Min.y - grow), ImVec2(cap.Max.x + grow, cap.Max.y + grow),
                             gui::to_straight(CAP_SHADOW),
                             gui::corner_radius(0.35f * p.unit));
    p.painter->AddRectFilled(cap.Min, cap.Max, gui::to_straight(colour), gui::corner_radius(0.3f * p.unit));
    p.painter->AddLine(p.at(c.x - 0.437f, c.y), p.at(c.x + 0.437f, c.y), gui::to_straight(CAP_GRIP),
                       std::max(0.16f * p.unit, 1.0f));
}

void fader(FaderContext& fc, std::size_t index, const PanelRow& row) {
    const gui::UnitPainter& p = fc.frame.placement;
    const pfw::ParamView& param = row_param(fc.frame.params.side(fc.side), row.id);
    const std::string id = full_param_id(fc.side, row.id);
    const FaderTrack track = track_of(row);
    // The cap is drawn from the clamped value. For example, the left side's band_29 row (y 11.3, h
    // 36.4) has a track from 13.0 to 46.0, a travel of 33, and v = 0.5 puts the cap at y 29.5.
    const double v = clamp01(param.normalized());
    const float yc = track.cap_y(static_cast<float>(v));
    draw_cap(p, row, v, fc.frame.params.power_on());

    // Built from the side's id and the row id, so the same row id on the two sides gives two
    // separate widgets.
    const ImGuiID gid = child_id(fc.side_id, row.id);
    // The hit area is 5 units wide and reaches 2.6 units past each end of the track, which covers
    // a cap parked at either end, since a cap reaches 1.3 units from its centre.
    const ImRect area = unit_box(p, track.xc - 2.5f, track.top - 2.6f, track.xc + 2.5f, track.bottom + 2.6f);
    const gui::Response r = gui::interact(gid, area, gui::Sense::ClickAndDrag);
    FaderDrag& drag = fc.drag;
    bool jumped = false;  // the cap was put under the pointer: this frame's movement is already in it
    // Faders follow the primary button only; a secondary or middle drag leaves them alone.
    const bool primary = r.button == 0;

    // Any gesture still open is ended before the new one begins, so gestures never nest.
    if (r.drag_started && primary) {
        drag.end(fc.gestures);
        fc.gestures.begin(id);
        // A press away from the cap puts the cap under the pointer; a press on it keeps the value.
        double start = v;
        // The press position recorded for the primary button is converted to units and compared
        // with the cap. When the press is far from the cap, the current pointer sets the start
        // value: a pointer at y 20 on a 13..46 track gives (46 - 20) / 33 = 0.788.
        const float pressed_y = (ImGui::GetIO().MouseClickedPos[0].y - p.origin.y) / p.unit;
        if (const auto at = pointer(); at && std::abs(pressed_y - yc) > JUMP_DISTANCE) {
            const float py = (at->y - p.origin.y) / p.unit;
            start = clamp01((track.bottom - py) / track.travel());
            jumped = true;
        }
        // A press that lands on the cap's current value sends nothing; only the gesture's begin
        // has gone out.
        if (std::abs(start - v) > SEND_THRESHOLD) fc.gestures.set_normalized(id, start);
        drag.param_id = id;
        drag.row_index = index;
        drag.drag_value = static_cast<float>(start);
        drag.phase = FaderDrag::Phase::Active;
    }
    // The drag delta in points is divided by the track's length in points, so dragging down lowers
    // the value, and Shift makes it ten times finer. For example, with travel 33 and 4 points per
    // unit, the track is 132 points long, so 13.2 points down takes 0.1 off. On the frame of a
    // jump the delta is ignored, because the jump already placed the cap under the pointer.
    if (r.dragged && primary && drag.holds(id)) {
        const float factor = ImGui::GetIO().KeyShift ? 0.1f : 1.0f;
        const float dy = jumped ? 0.0f : gui::drag_delta_y(r);
        drag.drag_value = static_cast<float>(clamp01(drag.drag_value - factor * dy / (track.travel() * p.unit)));
        fc.gestures.set_normalized(id, drag.drag_value);
        drag.phase = FaderDrag::Phase::Active;
        fc.refreshed = true;
    }
    if (r.drag_stopped && primary && drag.holds(id)) drag.end(fc.gestures);

    // Each fader keeps its own scroll remainder in ImGui's state storage, under a key hashed from
    // "##wheel" and the fader's id.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID wheel_key = ImHashStr("##wheel", 0, gid);
    const float scroll = frame_scroll();
    // Scroll is collected in points, and every 40 points is one notch. trunc keeps the sign, so
    // the remainder carries over in either direction. For example, 100 points gives 2 notches and
    // keeps 20. Each notch is 0.02, or 0.002 with Shift, sent as one complete gesture. Scrolling
    // is ignored while the fader is being dragged.
    if (r.hovered && !r.dragged && scroll != 0.0f) {
        float acc = storage->GetFloat(wheel_key, 0.0f) + scroll;
        const float steps = std::trunc(acc / WHEEL_NOTCH_POINTS);
        acc -= WHEEL_NOTCH_POINTS * steps;
        storage->SetFloat(wheel_key, acc);
        if (steps != 0.0f) {
            const double step = ImGui::GetIO().KeyShift ? 0.002 : 0.02;
            fc.gestures.gesture(id, clamp01(v + steps * step));
        }
    }

    // A double click or a Ctrl-click resets the fader. The default is clamped before it is sent.
    const bool reset = r.double_clicked || (r.clicked && ImGui::GetIO().KeyCtrl);
    if (reset) {
        const double def = clamp01(param.default_normalized());
        if (drag.holds(id)) {
            // Inside the open gesture: the drag goes on from the default, nothing nests.
            fc.gestures.set_normalized(id, def);
            drag.drag_value = static_cast<float>(def);
        } else {
            fc.gestures.gesture(id, def);
        }
    }

    // The readout shows while the fader is hovered or dragged. It sits 3.5 units above the cap's
    // centre but never above y 1.8, and its text is the parameter's text for this frame's value v.
    if (r.hovered || drag.holds(id)) {
        const float ty = std::max(yc - 1.3f - 2.2f, 1.8f);
        const ImRect label = centred_box(p, track.xc, ty, 11.0f, 3.0f);
        p.painter->AddRectFilled(label.Min, label.Max, gui::to_straight(READOUT_LABEL),
                                 gui::corner_radius(0.6f * p.unit));
        gui::paint_centered_text(p, track.xc, ty, param.text_for_normalized(v), 2.2f, READOUT_TEXT);
    }
}

// Markers use the shown side's slot for each row id, but the value and default come from the
// hidden side's parameter. A NaN value fails the comparison, so it draws no marker.
void markers(const PanelFrame& f, const SideAssets& shown, Side other) {
    const gui::UnitPainter& p = f.placement;
    const SideViews& views = f.params.side(other);
    for (const PanelRow& row : shown.layout) {
        const pfw::ParamView& param = row_param(views, row.id);
        const double v = param.normalized();
        if (!(std::abs(v - param.default_normalized()) >= MARKER_THRESHOLD)) continue;
        const ImVec2 c = cap_centre(row, clamp01(v));
        const ImRect m = centred_box(p, c.x, c.y, CAP_W, CAP_H);
        p.painter->AddRectFilled(m.Min, m.Max, gui::to_straight(MARKER), gui::corner_radius(0.3f * p.unit));
    }
}

// The click area is 0.4 units larger than the EQ rectangle on each side. The picture extends
// further, by 1.4 units above and 1.7 below. A click sends the opposite of the current state, read
// at 0.5, as a single gesture.
void eq_button(const PanelFrame& f, const SideAssets& a, Side side, ImGuiID side_id, pfw::Gestures& gestures) {
    const gui::UnitPainter& p = f.placement;
    const PanelRect R = a.eq_rect;
    const pfw::ParamView& eq = *f.params.side(side).eq_on;
    const bool on = eq.normalized() >= 0.5;
    const gui::Response r =
        gui::interact(child_id(side_id, "eq"), unit_box(p, R.x - 0.4f, R.y - 0.4f, R.x + R.w + 0.4f, R.y + R.h + 0.4f),
                      gui::Sense::Click);
    const ImRect image = unit_box(p, R.x - 0.5f, R.y - 1.4f, R.x + R.w + 0.5f, R.y + R.h + 1.7f);
    gui::paint_image(p.painter, on ? a.eq_on_image : a.eq_off_image, image.Min, image.Max);
    if (r.hovered) {
        outline_outside(p, unit_box(p, R.x, R.y, R.x + R.w, R.y + R.h), p.len(0.3f), std::max(0.25f * p.unit, 1.0f),
                        EQ_HOVER, gui::corner_radius(0.4f * p.unit));
        gui::paint_centered_text(p, R.x + R.w / 2, R.y + R.h + 2.6f, on ? "EQ ON" : "EQ OFF — bypassed", 2.2f,
                                 EQ_CAPTION);
    }
    if (r.clicked) gestures.gesture(full_param_id(side, "eq_on"), on ? 0.0 : 1.0);
}

// Power is a single parameter without a side prefix, so both sides' switches toggle it. Its hit
// area reaches 3.6 units to each side of the switch. A corner radius of half the height rounds the
// hover outline into a pill.
void power_switch(const PanelFrame& f, const SideAssets& a, ImGuiID side_id, pfw::Gestures& gestures) {
    const gui::UnitPainter& p = f.placement;
    const PanelRect P = a.power_rect;
    const bool on = f.params.power_on();
    const gui::Response r = gui::interact(
        child_id(side_id, "pwr"), unit_box(p, P.x - 3.6f, P.y - 0.8f, P.x + P.w + 3.6f, P.y + P.h + 0.8f),
        gui::Sense::Click);
    const ImRect image = unit_box(p, P.x - 0.8f, P.y - 0.8f, P.x + P.w + 0.8f, P.y + P.h + 0.8f);
    gui::paint_image(p.painter, on ? a.power_on_image : a.power_off_image, image.Min, image.Max);
    if (r.hovered)
        outline_outside(p, unit_box(p, P.x, P.y, P.x + P.w, P.y + P.h), p.len(0.3f), std::max(0.2f * p.unit, 1.0f),
                        POWER_HOVER, gui::corner_radius(0.5f * P.h * p.unit));
    if (r.clicked) gestures.gesture("power", on ? 0.0 : 1.0);
}

// The label sits 2.6 units below the power switch. In LINK mode the shared label uses the dimmer
// colour.
void side_label(const PanelFrame& f, const SideAssets& a, Side side) {
    const PanelRect P = a.power_rect;
    const bool stereo = f.params.stereo();
    const std::string_view text = !stereo ? "LINK  L + R" : side == Side::Left ? "LEFT" : "RIGHT";
    centred_text_in(f.placement, gui::TEKO_SEMI, P.x + P.w / 2, P.y + P.h + 2.6f, text,
                    2.9f, stereo ? LABEL_STEREO : LABEL_LINK);
}

// In STEREO mode only the shown side's slot is taken. In LINK mode both slots are taken and
// combined with max, so a clip on either channel lights the light. The exchange clears each report
// so it is counted once.
void clip_light(const PanelFrame& f, const SideAssets& a, Side side, float& clip_hold) {
    float taken = 0.0f;
    if (f.params.stereo()) {
        taken = f.clip[side == Side::Left ? 0 : 1].exchange(0.0f);
    } else {
        const float l = f.clip[0].exchange(0.0f);
        const float r = f.clip[1].exchange(0.0f);
        taken = std::max(l, r);
    }
    bool lit = false;
    // A report restarts the 0.15 s hold. Otherwise the hold runs down by dt: at dt of 1/60 s the
    // light stays lit for about 9 frames. The hold keeps counting while the power is off; only the
    // drawing is skipped.
    if (taken >= 1.0f) {
        clip_hold = CLIP_HOLD_SECONDS;
        lit = true;
    } else {
        clip_hold = std::max(clip_hold - f.dt, 0.0f);
        lit = clip_hold > 0.0f;
    }
    if (!lit || !f.params.power_on()) return;
    const ImRect r = centred_box(f.placement, a.clip_centre.x, a.clip_centre.y, 9.0f, 9.0f);
    gui::paint_image(f.placement.painter, a.clip_image, r.Min, r.Max);
}

// While hovered, the logo shows the hand cursor and the version text below it. The click is
// returned so the editor can act on it.
bool logo(const PanelFrame& f, const SideAssets& a, ImGuiID side_id) {
    const gui::UnitPainter& p = f.placement;
    const PanelRect G = a.logo_rect;
    const gui::Response r =
        gui::interact(child_id(side_id, "logo-about"), unit_box(p, G.x, G.y, G.x + G.w, G.y + G.h), gui::Sense::Click);
    if (r.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        gui::paint_centered_text(p, G.x + G.w / 2, G.y + G.h + 1.2f, VERSION_LABEL, 2.4f, VERSION_TEXT);
    }
    return r.clicked;
}

}  // namespace

Side shown_side(const PanelParams& params, bool panel_right) {
    // In LINK mode the left side is always shown, whatever panel_right says.
    return panel_right && params.stereo() ? Side::Right : Side::Left;
}

bool usable_unit(float u) { return std::isfinite(u) && u > 0.0f; }

ImVec2 cap_centre(const PanelRow& row, double value) {
    const FaderTrack t = track_of(row);
    return ImVec2(t.xc, t.cap_y(static_cast<float>(clamp01(value))));
}

// With an unusable unit or no painter, any open gesture is ended so it cannot stay open while
// nothing is drawn.
bool draw_side_panel(const PanelFrame& frame, FaderDrag& drag, float& clip_hold, pfw::Gestures& gestures) {
    const gui::UnitPainter& p = frame.placement;
    if (!usable_unit(p.unit) || p.painter == nullptr) {
        drag.end(gestures);
        return false;
    }
    const Side side = shown_side(frame.params, frame.panel_right);
    const Side other = side == Side::Left ? Side::Right : Side::Left;
    const SideAssets& a = side == Side::Left ? frame.assets.left_side : frame.assets.right_side;
    // The side's id is derived from the frame's id and then "left" or "right", so a switch of side
    // gives every control a new id.
    const ImGuiID side_id = child_id(ImGui::GetID(frame.id.data(), frame.id.data() + frame.id.size()),
                                     side == Side::Left ? "left" : "right");

    const gui::Texture& bg = use_full_background(pixels_per_point(), p.unit) ? a.background_full : a.background_small;
    gui::paint_image(p.painter, bg, p.origin, p.at(PANEL_WIDTH, PANEL_HEIGHT));

    // Markers are drawn only in STEREO mode; in LINK mode there is no separate hidden side to
    // show.
    if (frame.params.stereo()) markers(frame, a, other);

    FaderContext fc{frame, side, side_id, drag, gestures};
    // The faders are drawn after the background and the markers, and before the buttons, label,
    // clip light and logo, which are drawn on top.
    for (std::size_t i = 0; i < a.layout.size(); ++i) fader(fc, i, a.layout[i]);

    // A fader gesture ends at the latest one frame after its last update, even when its control
    // vanished (the side switched) or the release was never seen.
    if (!drag.idle()) {
        // A fader's update marks the drag Active, and this step then moves it to Unrefreshed. If
        // the next frame brings no update, the drag is still Unrefreshed with refreshed false, so
        // the gesture ends.
        if (drag.phase == FaderDrag::Phase::Unrefreshed && !fc.refreshed)
            drag.end(gestures);
        else
            drag.phase = FaderDrag::Phase::Unrefreshed;
    }

    eq_button(frame, a, side, side_id, gestures);
    power_switch(frame, a, side_id, gestures);
    side_label(frame, a, side);
    clip_light(frame, a, side, clip_hold);
    return logo(frame, a, side_id);
}

}  // namespace vrk::panel
