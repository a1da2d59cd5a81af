// The editor frame: top bar, central area with the front panel, right-click menu, About window.
#include "vrk-h47-editor/editor.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "vrk-common/gui/about_window.hpp"
#include "vrk-common/gui/colour.hpp"
#include "vrk-common/gui/fonts.hpp"
#include "vrk-common/gui/interact.hpp"
#include "vrk-common/gui/preset_bar.hpp"
#include "vrk-h47-editor/right_click_menu.hpp"
#include "vrk-h47-plugin/identity.hpp"
#include "window-shell/key_capture.hpp"

namespace vrk_h47::editor {
namespace {

constexpr vrk::gui::Rgba TOP_BAR_FILL{38, 40, 44, 255};
constexpr vrk::gui::Rgba AREA_FILL{20, 21, 21, 255};
constexpr std::string_view ABOUT_HEADING = "Third-octave graphic equalizer, 29 bands";
constexpr std::string_view ABOUT_DESCRIPTION =
    "Twenty-nine band filters on the ISO third-octave centres from 31.5 Hz to 20 kHz, each a gyrator-simulated "
    "inductor with a series capacitor hanging off a fader between the two sides of a summing amplifier: ±12 dB per "
    "band, overlapping and interacting like the real circuit. LEVEL and EQ ON as on the hardware. Real-time "
    "component-level model of the whole board. Right-click menu: oversampling OFF / 2× / 4×, transformer, LINK / "
    "STEREO.";

constexpr ImGuiWindowFlags FIXED_LAYER = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoScrollWithMouse;

vrk::Selected to_preset(const Selected& s) { return {s.category, s.name, s.user}; }
Selected from_preset(const vrk::Selected& s) { return {s.category, s.name, s.user}; }

// Points per panel unit for an area; a NaN quotient yields the other one.
float fit_unit(float w, float h) {
    const float a = w / vrk::panel::PANEL_WIDTH, b = h / vrk::panel::PANEL_HEIGHT;
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}

}  // namespace

// params_ is dereferenced at once by the preset spec, the preset access and the panel views, so it
// must not be null. An empty asset loader or key capture falls back to the panel texture loader or
// the shell's key capture.
Editor::Editor(std::shared_ptr<PluginParams> params, std::shared_ptr<ClipIndicators> clip, AssetLoader load_assets,
               KeyCapture key_capture)
    : params_(std::move(params)),
      clip_(std::move(clip)),
      load_assets_(load_assets ? std::move(load_assets) : AssetLoader(vrk::panel::load_panel_textures)),
      key_capture_(key_capture ? std::move(key_capture) : KeyCapture(wsh::set_key_capture)),
      spec_(product_preset_spec(*params_)),
      presets_(*params_),
      views_(panel_views(*params_)),
      state_(std::make_unique<EditorState>(spec_)) {}

// Ends a fader drag with the last gestures seen in update, so that a gesture is not left open when
// the editor goes away.
Editor::~Editor() {
    if (last_gestures_ != nullptr) state_->drag.end(*last_gestures_);
}

// Dropping the textures and forgetting their context makes the next update install fonts and load
// textures again in whatever GUI context it runs with.
void Editor::build() {
    state_->assets.reset();
    state_->assets_context = nullptr;
}

void Editor::window_closed(pfw::Gestures& gestures) { state_->drag.end(gestures); }

// The steps below depend on their order: assets before drawing, the selection mirror around the
// preset bar, the panels before the menu, and the About window after both can request it.
void Editor::update(vrk::gui::GuiContext& context, pfw::Gestures& gestures) {
    EditorState& s = *state_;
    last_gestures_ = &gestures;
    presets_.use(gestures);

    // 1. Keyboard capture while a text field has the keyboard, switched off once after.
    const bool wants_keys = ImGui::GetIO().WantTextInput;
    // Example: a text field takes the keyboard, so capture is turned on. On the next frame it no
    // longer wants keys but keyboard_wanted is still true, so capture is turned off once. After
    // that neither flag is set and no further calls are made.
    if (wants_keys || s.keyboard_wanted) {
        key_capture_(wants_keys);
        s.keyboard_wanted = wants_keys;
    }
    // 2. Fonts and textures for this window's GUI context.
    if (!s.assets || s.assets_context != &context) {
        vrk::gui::install_fonts(context);
        s.assets.reset();
        s.assets = load_assets_(context);
        s.assets_context = &context;
    }
    // 3.-5. The preset bar between following and writing back the persisted selection.
    const Selected persisted = params_->selected->read();
    selected_mirror_.write(to_preset(persisted));
    s.browser.sync_selection(selected_mirror_, presets_);
    top_bar(gestures);
    s.browser.store_selection(selected_mirror_);
    if (const Selected now = from_preset(selected_mirror_.read()); !(now == persisted)) params_->selected->write(now);

    // 6.-8.
    context.request_repaint_after(REPAINT_WITHIN_SECONDS);
    // The clamp caps the animation step at 0.1 s, so a long stall between frames does not make
    // meters jump.
    const float dt = std::clamp(ImGui::GetIO().DeltaTime, 0.0f, 0.1f);
    const bool panel_right = params_->panel_right->read();

    // 9.-11.
    paint_panels(gestures, panel_right, dt);
    // The menu is drawn after the panels, so a secondary click in this frame shows the menu in the
    // same frame.
    if (s.menu_anchor) right_click_menu(gestures);
    vrk::gui::about_window(context, s.about_open, "VRK-H47", kVersion, ABOUT_HEADING, ABOUT_DESCRIPTION);
    // A request from the panel or the menu becomes visible on the next frame; the zero-delay
    // repaint makes that frame come at once.
    if (s.about_request) {
        s.about_request = false;
        s.about_open = true;
        context.request_repaint_after(0.0);
    }
}

void Editor::top_bar(pfw::Gestures&) {
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(screen.x, TOP_BAR_HEIGHT));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 3));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, vrk::gui::to_straight(TOP_BAR_FILL));
    ImGui::Begin("kuv-top-bar", nullptr, FIXED_LAYER | ImGuiWindowFlags_NoScrollbar);
    vrk::gui::preset_bar_panel(state_->browser, presets_, vrk::gui::STATUS_AMBER);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Lifting the window's clip rectangle lets the separator sit on the bar's last pixel row, at y
    // = height - 0.5, instead of being cut off by padding.
    dl->PushClipRectFullScreen();
    dl->AddLine(ImVec2(0, TOP_BAR_HEIGHT - 0.5f), ImVec2(screen.x, TOP_BAR_HEIGHT - 0.5f),
                ImGui::GetColorU32(ImGuiCol_Separator));
    dl->PopClipRect();
    ImGui::End();
    ImGui::PopStyleColor();
    // Pops the three style variables pushed above, matching the one pushed colour.
    ImGui::PopStyleVar(3);
}

void Editor::paint_panels(pfw::Gestures& gestures, bool panel_right, float dt) {
    EditorState& s = *state_;
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, TOP_BAR_HEIGHT));
    // A display shorter than the top bar gives a zero-height area instead of a negative one.
    ImGui::SetNextWindowSize(ImVec2(screen.x, std::max(screen.y - TOP_BAR_HEIGHT, 0.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("kuv-central", nullptr, FIXED_LAYER | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImRect area = window->ClipRect;
    area.ClipWithFull(ImRect(ImVec2(0, 0), screen));
    const float w = area.GetWidth(), h = area.GetHeight();
    const float u = fit_unit(w, h);
    last_unit_ = u;
    // When the area cannot hold a usable unit, nothing is drawn and any drag is ended.
    if (!vrk::panel::usable_unit(u)) {
        // An empty area: nothing to draw, and a drag cannot go on.
        s.drag.end(gestures);
    } else {
        // Centres the panel: for w = 1000 and u * PANEL_WIDTH = 800, the panel starts 100 points
        // in from the left edge.
        const ImVec2 origin(area.Min.x + (w - u * vrk::panel::PANEL_WIDTH) / 2,
                            area.Min.y + (h - u * vrk::panel::PANEL_HEIGHT) / 2);
        last_origin_ = origin;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(area.Min, area.Max, vrk::gui::to_straight(AREA_FILL));
        if (s.assets) {
            const vrk::panel::PanelFrame frame{*s.assets, vrk::gui::UnitPainter{dl, origin, u}, "panel", views_,
                                               panel_right, clip_->slots, dt};
            // A true return toggles About: it closes the window when it is open, and otherwise
            // requests it for the next frame.
            if (vrk::panel::draw_side_panel(frame, s.drag, s.clip_hold, gestures)) {
                if (s.about_open)
                    s.about_open = false;
                else
                    s.about_request = true;
            }
        }
        // Below the panel's controls: a secondary click between them opens or moves the menu.
        const vrk::gui::Response r = vrk::gui::interact(ImGui::GetID("area"), area, vrk::gui::Sense::Click);
        if (r.secondary_clicked) {
            const std::optional<ImVec2> at = vrk::gui::GuiContext::current() != nullptr
                                                 ? vrk::gui::GuiContext::current()->pointer()
                                                 : std::nullopt;
            // Anchors the menu at the pointer, or at the area's centre when the pointer's position
            // is unknown.
            s.menu_anchor = at ? *at : area.GetCenter();
        }
    }
    ImGui::End();
    ImGui::PopStyleVar(3);
}

void Editor::right_click_menu(pfw::Gestures& gestures) {
    EditorState& s = *state_;
    // The menu is rebuilt from the current values in every frame it is open, so its marks follow
    // changes made elsewhere.
    const std::vector<MenuSection> menu = build_menu(*params_, params_->editor_state->width());
    const MenuOutcome out = draw_menu(menu, *s.menu_anchor, params_->eq.stereo_mode() == StereoMode::Stereo);
    last_menu_entries_ = out.entries;
    if (out.picked) {
        const ActionEffect fx = carry_out(*out.picked, *params_, gestures);
        if (fx.open_about) s.about_request = true;
        // Returning here skips the dismiss check below for the frame in which an entry closed the
        // menu.
        if (fx.close_menu) {
            s.menu_anchor.reset();
            return;
        }
    }
    const ImGuiIO& io = ImGui::GetIO();
    const std::optional<ImVec2> at =
        vrk::gui::GuiContext::current() != nullptr ? vrk::gui::GuiContext::current()->pointer() : std::nullopt;
    // Closes on a primary release that is neither over an entry nor inside the menu, and not
    // paired with a secondary release. An unknown pointer position counts as outside.
    if (io.MouseReleased[0] && !io.MouseReleased[1] && !out.entry_hovered && (!at || !out.rect.Contains(*at)))
        s.menu_anchor.reset();
}

}  // namespace vrk_h47::editor
