// The right-click menu.
#include "vrk-h47-editor/right_click_menu.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include <imgui_internal.h>

#include "vrk-common/gui/colour.hpp"
#include "vrk-common/gui/font_definitions.hpp"
#include "vrk-common/gui/gui_context.hpp"
#include "vrk-common/gui/interact.hpp"
#include "vrk-h47/panel/panel_layout.hpp"

namespace vrk_h47::editor {
namespace {

using vrk::gui::Rgba;
using vrk::gui::to_straight;

// Height in points of the bar above the panel. scaled_size adds it to the panel height, and
// menu_geometry subtracts it from the screen height before it fits the unit.
constexpr float TOP_BAR = 30.0f;
constexpr Rgba BACKGROUND{27, 27, 28, 255};
constexpr Rgba LINES{92, 92, 94, 255};
constexpr Rgba TITLE{140, 140, 137, 255};
constexpr Rgba MARKED_TEXT{242, 241, 238, 255};
constexpr Rgba HOVER_TEXT{255, 255, 255, 255};
constexpr Rgba PLAIN_TEXT{196, 195, 191, 255};
constexpr std::string_view MENU_NAME = "kuv-menu";

// Gives null when no GuiContext is current. Callers then measure every label as 0 wide and skip
// drawing text, but still lay out and sense the entries.
ImFont* menu_font(float size) {
    const vrk::gui::GuiContext* c = vrk::gui::GuiContext::current();
    return c != nullptr ? c->font(vrk::gui::PROPORTIONAL, size) : nullptr;
}

// Measures one line without wrapping (wrap width 0). The size is the font size in points, so the
// result is in the same points as the layout.
float text_width(ImFont* font, float size, std::string_view text) {
    if (font == nullptr) return 0.0f;
    return font->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, text.data(), text.data() + text.size()).x;
}

bool is_stereo(const PluginParams& p) { return p.eq.stereo_mode() == StereoMode::Stereo; }

// Any xsat index outside 1..4 falls back to slot 0, the "-12" entry, so exactly one saturation
// entry is always marked.
std::size_t saturation_index(const PluginParams& p) {
    const std::size_t i = p.eq.xsat.index();
    return i >= 1 && i <= 4 ? i : 0;
}

}  // namespace

// Sections and entries come in a fixed order, and editor_test's Section enum indexes them by
// position. SCALE marks an entry when the width is within 3 points of its size: 1054 marks "80",
// 1055 marks neither. Both PANEL entries stay unmarked in link mode.
std::vector<MenuSection> build_menu(const PluginParams& p, std::uint32_t w) {
    const double width = w;
    const bool stereo = is_stereo(p);
    const bool right = p.panel_right->read();
    const std::size_t os = p.eq.os.index();
    const bool trafo = p.eq.xfmr.bool_value();
    const std::size_t sat = saturation_index(p);
    return {
        {"SCALE", {{"80", std::abs(width - 1052) < 3, ScaleTo{0.8f}}, {"100", std::abs(width - 1315) < 3, ScaleTo{1.0f}}}},
        {"OVERSAMPLING",
         {{"OFF", os == 0, SetOversampling{0}}, {"2x", os == 1, SetOversampling{1}}, {"4x", os == 2, SetOversampling{2}}}},
        {"TRAFO", {{"OFF", !trafo, SetTrafo{false}}, {"ON", trafo, SetTrafo{true}}}},
        {"SATURATION dB",
         {{"-12", sat == 0, SetSaturation{0}},
          {"0", sat == 1, SetSaturation{1}},
          {"+6", sat == 2, SetSaturation{2}},
          {"+12", sat == 3, SetSaturation{3}},
          {"+18", sat == 4, SetSaturation{4}}}},
        {"MODE", {{"LINK", !stereo, SetMode{false}}, {"STEREO", stereo, SetMode{true}}}},
        {"PANEL", {{"LEFT", stereo && !right, SetPanel{false}}, {"RIGHT", stereo && right, SetPanel{true}}}},
        {"KUV", {{"ABOUT", false, OpenAbout{}}}},
    };
}

// The width is rounded from 1315 points, and the panel's aspect gives the height below the top
// bar. The 0.01 keeps a ratio a hair above a whole number from rounding up. Traced in the tests,
// 0.8 gives 1052 by 206 and 1.0 gives 1315 by 250.
std::pair<std::uint32_t, std::uint32_t> scaled_size(float factor) {
    const double w = std::round(1315.0 * factor);
    const double h = std::ceil(w * vrk::panel::PANEL_HEIGHT / vrk::panel::PANEL_WIDTH - 0.01) + TOP_BAR;
    return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

MenuGeometry menu_geometry(const std::vector<MenuSection>& menu, ImVec2 screen, ImVec2 anchor) {
    MenuGeometry g{};
    const float a = screen.x / vrk::panel::PANEL_WIDTH, b = (screen.y - TOP_BAR) / vrk::panel::PANEL_HEIGHT;
    // The unit is the tighter of the two axis scales. If one ratio is NaN the other is used, and a
    // non-finite or negative unit (a screen shorter than TOP_BAR) becomes 0, so sizes fall to
    // their floors.
    g.unit = std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
    if (!std::isfinite(g.unit) || g.unit < 0) g.unit = 0;
    // At 1315 by 250 the unit is 1315/348, about 3.779, giving a 12.85-point font. Tiny screens
    // get 11.
    g.font_size = std::max(3.4f * g.unit, 11.0f);
    g.row_height = 1.25f * g.font_size;
    ImFont* font = menu_font(g.font_size);
    float titles = 0, widest = 0;
    for (const MenuSection& s : menu) {
        titles = std::max(titles, text_width(font, g.font_size, s.heading));
        float row = 0;
        // A row's width is the sum of its labels plus 6 units each; draw_menu repeats this sum to
        // place the entries, so both must change together.
        for (const MenuEntry& e : s.items) row += text_width(font, g.font_size, e.label) + 6 * g.unit;
        widest = std::max(widest, row);
    }
    g.title_column = titles + 4 * g.unit;
    // The 4 units in each dimension are the 2-unit margins on either side.
    g.size = ImVec2(g.title_column + 4 * g.unit + widest, 4 * g.unit + static_cast<float>(menu.size()) * g.row_height);
    // Limited to the screen, keeping 2 points clear; the top-left limit wins on a small screen.
    g.corner.x = std::max(std::min(anchor.x, screen.x - g.size.x - 2), 2.0f);
    // On the tests' 100 by 40 screen, screen.y - size.y - 2 is negative, so the corner lands at
    // (2, 2) and the menu overflows to the bottom right.
    g.corner.y = std::max(std::min(anchor.y, screen.y - g.size.y - 2), 2.0f);
    return g;
}

// Runs every frame while the menu is open, recomputing the geometry from the current display size.
// It returns the menu rectangle, one rectangle per entry grouped by section in build_menu's order,
// whether any entry is hovered, and the clicked action, if any.
MenuOutcome draw_menu(const std::vector<MenuSection>& menu, ImVec2 anchor, bool stereo) {
    MenuOutcome out;
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    const MenuGeometry g = menu_geometry(menu, screen, anchor);
    const float u = g.unit, s = g.font_size, h = g.row_height;
    ImGui::SetNextWindowPos(g.corner);
    ImGui::SetNextWindowSize(g.size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(MENU_NAME.data(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoFocusOnAppearing);
    // NoFocusOnAppearing keeps the menu from taking focus, so it is raised explicitly to draw
    // above the panel's windows.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p0 = g.corner, p1(g.corner.x + g.size.x, g.corner.y + g.size.y);
    out.rect = ImRect(p0, p1);
    // NoBackground is set, so the rounded fill and the 1-point outline are drawn here by hand.
    dl->AddRectFilled(p0, p1, to_straight(BACKGROUND), vrk::gui::corner_radius(2 * u));
    const ImRect outline = vrk::gui::stroke_inside(p0, p1, 1.0f);
    dl->AddRect(outline.Min, outline.Max, to_straight(LINES), vrk::gui::corner_radius(2 * u), 0, 1.0f);
    ImFont* font = menu_font(s);
    // Each entry's id hashes its section index i, then its entry index k, onto this base, so ids
    // stay distinct and stable across frames.
    const ImGuiID menu_id = ImGui::GetID("entries");
    for (std::size_t i = 0; i < menu.size(); ++i) {
        // Row i starts 2 units below the top plus i row heights. A separator line is drawn above
        // every row except the first.
        const float top = p0.y + 2 * u + static_cast<float>(i) * h, bottom = top + h, mid = (top + bottom) / 2;
        if (i > 0) dl->AddLine(ImVec2(p0.x + 2 * u, top), ImVec2(p1.x - 2 * u, top), to_straight(LINES), 0.5f);
        if (font != nullptr)
            dl->AddText(font, s, ImVec2(p0.x + 2 * u, mid - s / 2), to_straight(TITLE), menu[i].heading.c_str());
        float x = p0.x + 2 * u + g.title_column;
        // Outside stereo the PANEL entries are greyed out, and their clicks are ignored. They are
        // still sensed, so hovering them still sets entry_hovered.
        const bool disabled_section = menu[i].heading == "PANEL" && !stereo;
        // Every section gets its rectangle list, even when no font exists, keeping out.entries
        // indexable like the menu.
        out.entries.emplace_back();
        for (std::size_t k = 0; k < menu[i].items.size(); ++k) {
            const MenuEntry& e = menu[i].items[k];
            const float w = text_width(font, s, e.label) + 6 * u;
            const ImRect r(ImVec2(x, top), ImVec2(x + w, bottom));
            out.entries.back().push_back(r);
            const ImGuiID id = ImHashData(&k, sizeof k, ImHashData(&i, sizeof i, menu_id));
            const vrk::gui::Response resp = vrk::gui::interact(id, r, vrk::gui::Sense::Click);
            out.entry_hovered = out.entry_hovered || resp.hovered;
            Rgba colour = PLAIN_TEXT;
            if (disabled_section) {
                colour = LINES;
            } else if (e.marked) {
                dl->AddRectFilled(r.Min, r.Max, vrk::gui::from_unmultiplied(238, 241, 242, 40),
                                  vrk::gui::corner_radius(1.5f * u));
                colour = MARKED_TEXT;
            } else if (resp.hovered) {
                colour = HOVER_TEXT;
            }
            if (font != nullptr) {
                const float tw = text_width(font, s, e.label);
                dl->AddText(font, s, ImVec2(x + (w - tw) / 2, mid - s / 2), to_straight(colour), e.label.c_str());
            }
            if (resp.clicked && !disabled_section) out.picked = e.action;
            x += w;
        }
    }
    // The background senses clicks below the entries, so they never reach the panel.
    vrk::gui::interact(ImGui::GetID("background"), out.rect, vrk::gui::Sense::Click);
    ImGui::End();
    // Popped only after End, so the window is built with zero padding and no border.
    ImGui::PopStyleVar(2);
    return out;
}

// Sends a gesture only when the chosen value differs from the current one, so clicking a marked
// entry sends nothing. Only scaling, oversampling and the final branch close the menu; the rest
// keep it open for further choices.
ActionEffect carry_out(const MenuAction& action, PluginParams& p, pfw::Gestures& gestures) {
    ActionEffect fx;
    if (const auto* a = std::get_if<ScaleTo>(&action)) {
        const auto [w, h] = scaled_size(a->factor);
        p.editor_state->set(w, h);
        fx.close_menu = true;
    } else if (const auto* o = std::get_if<SetOversampling>(&action)) {
        if (o->index != p.eq.os.index()) gestures.gesture("os", p.eq.os.to_normalized(o->index));
        fx.close_menu = true;
    } else if (const auto* t = std::get_if<SetTrafo>(&action)) {
        if (t->on != p.eq.xfmr.bool_value()) gestures.gesture("xfmr", t->on ? 1.0 : 0.0);
    } else if (const auto* s = std::get_if<SetSaturation>(&action)) {
        if (s->index != saturation_index(p)) gestures.gesture("xsat", p.eq.xsat.to_normalized(s->index));
    } else if (const auto* m = std::get_if<SetMode>(&action)) {
        if (m->stereo != is_stereo(p)) {
            // Before switching to stereo, the right side gets a copy of the left's settings, so it
            // starts from what the linked sound was.
            if (m->stereo) link_copy_left_to_right(gestures, p);
            gestures.gesture("mode", p.eq.mode.to_normalized(m->stereo ? 1 : 0));
        }
    } else if (const auto* r = std::get_if<SetPanel>(&action)) {
        // The panel side is written directly, not through a gesture, so the host log records
        // nothing.
        p.panel_right->write(r->right);
    } else {
        fx.open_about = true;
        fx.close_menu = true;
    }
    return fx;
}

// Sends every band as r_band_1 up to r_band_kBandCount, plus r_level, even when equal. It adds
// r_eq_on only when the two sides differ, so with 29 bands this is 31 or 32 gestures.
void link_copy_left_to_right(pfw::Gestures& gestures, const PluginParams& p) {
    for (std::size_t k = 0; k < kBandCount; ++k)
        gestures.gesture("r_band_" + std::to_string(k + 1), p.eq.left.bands[k].normalized());
    gestures.gesture("r_level", p.eq.left.level.normalized());
    const bool left_on = p.eq.left.eq_on.bool_value();
    if (left_on != p.eq.right.eq_on.bool_value()) gestures.gesture("r_eq_on", left_on ? 1.0 : 0.0);
}

}  // namespace vrk_h47::editor
