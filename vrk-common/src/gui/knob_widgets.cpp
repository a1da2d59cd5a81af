// Panel controls for editors whose panels are photographs with rotary knobs.
#include "vrk-common/gui/knob_widgets.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "vrk-common/gui/embedded_knobs.hpp"
#include "vrk-common/gui/gui_context.hpp"
#include "vrk-common/gui/interact.hpp"

namespace vrk::gui {
namespace {

constexpr Rgba PLATE_SHADOW{0, 0, 0, 95};
constexpr Rgba PLATE_TOP_BAND{0, 0, 0, 120};
constexpr Rgba HIGHLIGHT{182, 182, 182, 120};
constexpr Rgba READOUT_LABEL{0, 0, 0, 215};
constexpr Rgba READOUT_TEXT{240, 240, 240, 255};
constexpr Rgba LIGHT_GREEN{120, 255, 120, 255};
constexpr Rgba LIGHT_RED{255, 55, 35, 255};
constexpr Rgba LIGHT_AMBER{255, 200, 60, 255};

constexpr float WHEEL_NOTCH = 40.0f;  // points of raw scroll per wheel notch

// NaN becomes 0 here because std::clamp would pass NaN through unchanged, and the frame index and
// positions computed from it would be meaningless.
double clamp01(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// Builds a w by h rectangle in panel units, centred on (cx, cy), with both corners mapped through
// p.at.
ImRect unit_rect(const UnitPainter& p, float cx, float cy, float w, float h) {
    return ImRect(p.at(cx - w / 2, cy - h / 2), p.at(cx + w / 2, cy + h / 2));
}

// Uses the begin/end overload so the view need not be null-terminated. The result is hashed with
// the current ID stack.
ImGuiID control_id(std::string_view id) { return ImGui::GetID(id.data(), id.data() + id.size()); }

// A step count of zero counts as continuous. This also keeps knob from computing 1/(14*n) with n =
// 0.
bool is_stepped(const pfw::ParamView& param) {
    return (param.kind() == pfw::ParamKind::Int || param.kind() == pfw::ParamKind::Enum) && param.step_count() > 0;
}

// Holding Shift makes drags and wheel steps ten times finer.
float fine_factor() { return ImGui::GetIO().KeyShift ? 0.1f : 1.0f; }

// Returns 0 when no GuiContext is current, which turns off all wheel handling in the controls.
float frame_scroll() {
    const GuiContext* c = GuiContext::current();
    return c != nullptr ? c->scroll_y() : 0.0f;
}

// The value text on a dark label centred at (x, y).
void readout(const UnitPainter& p, const pfw::ParamView& param, float x, float y, float w, float h, float text_size) {
    const ImRect r = unit_rect(p, x, y, w, h);
    p.painter->AddRectFilled(r.Min, r.Max, to_straight(READOUT_LABEL), corner_radius(0.6f * p.unit));
    paint_centered_text(p, x, y, param.text_for_normalized(param.normalized()), text_size, READOUT_TEXT);
}

}  // namespace

// Every embedded picture is uploaded. The one keyed "power" becomes the switch sprite, and the
// others are appended in order under their keys.
KnobTextures load_knob_textures(GuiContext& context) {
    KnobTextures t;
    for (const EmbeddedPicture& pic : knob_pictures()) {
        Texture tex = load_png_texture(context, pic.texture_name, pic.png);
        if (pic.key == "power")
            t.power_switch = std::move(tex);
        else
            t.knobs.emplace_back(pic.key, std::move(tex));
    }
    return t;
}

// Linear search that returns the first entry with a matching key, or nullptr when the key is
// absent.
const Texture* find_texture(const KnobTextures& textures, std::string_view key) {
    for (const auto& [k, tex] : textures.knobs)
        if (k == key) return &tex;
    return nullptr;
}

// Maps 0..1 onto frames 0..KNOB_LAST_FRAME by rounding. The min guards the top end, so 1.0 always
// gives the last frame.
int knob_frame(double value) {
    const double v = clamp01(value);
    return std::min(static_cast<int>(std::round(v * KNOB_LAST_FRAME)), KNOB_LAST_FRAME);
}

void paint_knob_sprite(const UnitPainter& p, const Texture& texture, float x, float y, float size, double value) {
    const int f = knob_frame(value);
    // Frames are laid out row by row: frame f sits at column f % KNOB_SHEET_COLUMNS and row f /
    // KNOB_SHEET_COLUMNS. With 8 columns, for example, frame 10 is column 2, row 1, and the UVs
    // select that single cell.
    const float c = static_cast<float>(f % KNOB_SHEET_COLUMNS), r = static_cast<float>(f / KNOB_SHEET_COLUMNS);
    const ImRect rect = unit_rect(p, x, y, size, size);
    paint_image(p.painter, texture, rect.Min, rect.Max, ImVec2(c / KNOB_SHEET_COLUMNS, r / KNOB_SHEET_ROWS),
                ImVec2((c + 1) / KNOB_SHEET_COLUMNS, (r + 1) / KNOB_SHEET_ROWS));
}

void paint_power_sprite(const UnitPainter& p, const Texture& texture, float x, float y, float size, bool on) {
    const ImRect rect = unit_rect(p, x, y, size, size);
    // The sheet stacks two states vertically: the top half is drawn when off and the bottom half
    // when on.
    paint_image(p.painter, texture, rect.Min, rect.Max, ImVec2(0, on ? 0.5f : 0.0f), ImVec2(1, on ? 1.0f : 0.5f));
}

void paint_button_plate(const UnitPainter& p, float x, float y, float w, float h, bool pressed, bool ring) {
    const ImRect r = unit_rect(p, x, y, w, h);
    // Only the pressed state draws anything: a translucent shadow plus a darker band 0.9 units
    // tall along the top edge.
    if (pressed) {
        const float radius = corner_radius(0.25f * p.unit);
        p.painter->AddRectFilled(r.Min, r.Max, to_straight(PLATE_SHADOW), radius);
        p.painter->AddRectFilled(r.Min, ImVec2(r.Max.x, r.Min.y + p.len(0.9f)), to_straight(PLATE_TOP_BAND), radius);
    }
    if (ring) {
        // The ring is at least 1.0 thick so it stays visible when the unit scale is small.
        const float width = std::max(0.2f * p.unit, 1.0f);
        // The ring sits around a rect grown by 0.7 units, that is 0.35 units on each side of the
        // plate.
        const ImRect grown = unit_rect(p, x, y, w + 0.7f, h + 0.7f);
        const ImRect path = stroke_outside(grown.Min, grown.Max, width);
        p.painter->AddRect(path.Min, path.Max, to_straight(HIGHLIGHT), corner_radius(0.4f * p.unit), 0, width);
    }
}

void paint_led(const UnitPainter& p, float x, float y, std::uint8_t kind, bool lit) {
    // An unlit LED draws nothing at all.
    if (!lit) return;
    const ImRect l = unit_rect(p, x, y, 2.6f, 1.3f);
    // Kind 1 is green, kind 2 is red, and any other value is amber.
    const Rgba colour = kind == 1 ? LIGHT_GREEN : kind == 2 ? LIGHT_RED : LIGHT_AMBER;
    p.painter->AddRectFilled(l.Min, l.Max, to_straight(colour), corner_radius(0.2f * p.unit));
    // The glint starts 0.3 by 0.2 units in from the lamp's corner and covers half its width and
    // 0.3 of its height.
    const ImVec2 h0(l.Min.x + p.len(0.3f), l.Min.y + p.len(0.2f));
    const ImVec2 h1(h0.x + 0.5f * l.GetWidth(), h0.y + 0.3f * l.GetHeight());
    p.painter->AddRectFilled(h0, h1, to_straight(HIGHLIGHT), corner_radius(0.1f * p.unit));
}

bool knob(const UnitPainter& p, std::string_view id, const pfw::ParamView& param, const Texture& texture, float x,
          float y, float size, float label_offset, pfw::Gestures& gestures) {
    // The sprite is drawn before input is handled, so a change made this frame shows in the next
    // frame.
    const double v = clamp01(param.normalized());
    paint_knob_sprite(p, texture, x, y, size, v);
    const ImGuiID gid = control_id(id);
    // Only the central 60% of the sprite square reacts to the pointer.
    const Response r = interact(gid, unit_rect(p, x, y, 0.6f * size, 0.6f * size), Sense::ClickAndDrag);
    const bool stepped = is_stepped(param);
    const int n = param.step_count();
    // A stepped parameter moves one step per 14 units of vertical drag; for example, n = 4 gives
    // step 1/56, and 14 units move 0.25. A continuous parameter moves 0.005 per unit, so 200 units
    // cover the full range.
    const double step = stepped ? 1.0 / (14.0 * n) : 0.005;
    const double k = fine_factor();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID acc_key = ImHashStr("##drag-acc", 0, gid);
    const ImGuiID wheel_key = ImHashStr("##wheel-acc", 0, gid);
    bool changed = false;

    if (r.drag_started) {
        gestures.begin(param.id());
        // The unquantised position is kept in storage rather than re-read from the parameter, so
        // sub-step movement on a stepped parameter is not lost between frames.
        storage->SetFloat(acc_key, static_cast<float>(v));
    }
    if (r.dragged) {
        double a = storage->GetFloat(acc_key, static_cast<float>(v));
        // Dragging upward (negative y delta) raises the value. The result is clamped to 0..1.
        a = std::clamp(a - drag_delta_y(r) * step * k, 0.0, 1.0);
        storage->SetFloat(acc_key, static_cast<float>(a));
        gestures.set_normalized(param.id(), a);
        changed = true;
    }
    // A drag is bracketed by begin, set_normalized and end, while a double click or a wheel step
    // sends a single gesture call.
    if (r.drag_stopped) gestures.end(param.id());
    if (r.double_clicked) {
        gestures.gesture(param.id(), param.default_normalized());
        changed = true;
    }
    const float s = frame_scroll();
    // The wheel is ignored while a drag is in progress.
    if (r.hovered && !r.dragged && s != 0.0f) {
        std::optional<double> target;
        if (stepped) {
            // Raw scroll builds up until it reaches a full notch of 40. trunc keeps the
            // remainder's sign; for example, scrolls of 25 and 25 give 50, which is 1 notch with
            // 10 left over. Each notch moves 1/n.
            float acc = storage->GetFloat(wheel_key, 0.0f) + s;
            const float notches = std::trunc(acc / WHEEL_NOTCH);
            acc -= WHEEL_NOTCH * notches;
            storage->SetFloat(wheel_key, acc);
            if (notches != 0.0f) target = std::clamp(v + notches / static_cast<double>(n), 0.0, 1.0);
        } else {
            // Continuous parameters move 0.02 per notch, or 0.002 with Shift.
            target = std::clamp(v + s / WHEEL_NOTCH * 0.02 * k, 0.0, 1.0);
        }
        // No gesture is sent when clamping at an end leaves the value unchanged.
        if (target && std::fabs(*target - v) > 1e-6) {
            gestures.gesture(param.id(), *target);
            changed = true;
        }
    }
    // The readout appears only while the knob is hovered or dragged, offset by label_offset units
    // vertically from the knob centre.
    if (r.hovered || r.dragged) readout(p, param, x, y + label_offset, 11.0f, 3.2f, 2.2f);
    return changed;
}

bool cap_fader(const UnitPainter& p, std::string_view id, const pfw::ParamView& param, const Texture& cap, float x,
               float top, float bottom, float cap_width, float cap_height, pfw::Gestures& gestures) {
    const float travel = bottom - top;
    const double v = clamp01(param.normalized());
    // The value 0 puts the cap centre at bottom and 1 puts it at top; for example, top 10, bottom
    // 50 and v = 0.25 give yc = 40.
    const float yc = bottom - static_cast<float>(v) * travel;
    const ImRect cap_rect = unit_rect(p, x, yc, cap_width, cap_height);
    paint_image(p.painter, cap, cap_rect.Min, cap_rect.Max);
    const ImGuiID gid = control_id(id);
    // The hit area spans the whole track plus the cap height, so a drag may start anywhere along
    // the travel.
    const Response r = interact(gid, unit_rect(p, x, (top + bottom) / 2, cap_width, cap_height + travel), Sense::ClickAndDrag);
    const double k = fine_factor();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID acc_key = ImHashStr("##drag-acc", 0, gid);
    bool changed = false;

    if (r.drag_started) {
        gestures.begin(param.id());
        storage->SetFloat(acc_key, static_cast<float>(v));
    }
    if (r.dragged) {
        double a = storage->GetFloat(acc_key, static_cast<float>(v));
        // The drag delta is divided by the travel scaled by p.unit, so a drag across the whole
        // scaled track covers the full 0..1 range.
        a = std::clamp(a - drag_delta_y(r) / (travel * p.unit) * k, 0.0, 1.0);
        storage->SetFloat(acc_key, static_cast<float>(a));
        gestures.set_normalized(param.id(), a);
        changed = true;
    }
    if (r.drag_stopped) gestures.end(param.id());
    if (r.double_clicked) {
        gestures.gesture(param.id(), param.default_normalized());
        changed = true;
    }
    const float s = frame_scroll();
    if (r.hovered && !r.dragged && s != 0.0f) {
        // There is no notch accumulation here: every scroll sends a gesture, even when the value
        // is already clamped at an end.
        gestures.gesture(param.id(), std::clamp(v + s / WHEEL_NOTCH * 0.02 * k, 0.0, 1.0));
        changed = true;
    }
    if (r.hovered || r.dragged) {
        // The readout sits 2.2 units above the cap's top edge and is held at y ≥ 1.8 when the cap
        // is near the top.
        const float yr = std::max(yc - cap_height / 2 - 2.2f, 1.8f);
        readout(p, param, x, yr, 10.0f, 3.0f, 2.0f);
    }
    return changed;
}

void toggle_bool_param(pfw::Gestures& gestures, const pfw::ParamView& param) {
    // A value of 0.5 or more switches off (0), and anything lower switches on (1).
    gestures.gesture(param.id(), param.normalized() >= 0.5 ? 0.0 : 1.0);
}

bool toggle_button(const UnitPainter& p, std::string_view id, const pfw::ParamView& param, float x, float y, float w,
                   float h, pfw::Gestures& gestures) {
    // The hit area is one unit larger than the plate, and hovering it draws the ring.
    const Response r = interact(control_id(id), unit_rect(p, x, y, w + 1, h + 1), Sense::Click);
    // The pressed look shows the parameter as it was before this frame's click.
    paint_button_plate(p, x, y, w, h, param.normalized() >= 0.5, r.hovered);
    if (r.clicked) toggle_bool_param(gestures, param);
    return r.clicked;
}

}  // namespace vrk::gui
