// The editor: the content of the plug-in window, one object per plug-in instance.
//
//   1. The plug-in makes it when the instance is created (the preset folder is scanned then).
//   2. Each time the window opens, `build` drops the textures of the old GUI context.
//   3. `update` draws one frame: the top bar with the preset bar, one side of the front panel in
//      the central area, the right-click menu and the About window.
//   4. `window_closed` ends a fader gesture left open; so does destroying the editor.
// Everything runs on the host's GUI thread; parameters change only through gestures.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <imgui.h>
#include <imgui_internal.h>

#include "pfw/gestures.hpp"
#include "vrk-common/gui/gui_context.hpp"
#include "vrk-common/gui/preset_browser.hpp"
#include "vrk-common/preset/preset_spec.hpp"
#include "vrk-common/preset/selected.hpp"
#include "vrk-h47-editor/plugin_views.hpp"
#include "vrk-h47-plugin/plugin_params.hpp"
#include "vrk-h47/panel/fader_drag.hpp"
#include "vrk-h47/panel/panel_assets.hpp"
#include "vrk-h47/panel/side_panel.hpp"
#include "vrk_h47/clip_indicators.hpp"

namespace vrk_h47::editor {

inline constexpr float TOP_BAR_HEIGHT = 30.0f;
inline constexpr float REPAINT_WITHIN_SECONDS = 0.033f;

// The editor's state between frames.
struct EditorState {
    explicit EditorState(const vrk::PresetSpec& preset_spec) : browser(preset_spec) {}
    vrk::PresetBrowser browser;
    std::optional<vrk::panel::PanelAssets> assets;
    vrk::panel::FaderDrag drag;
    float clip_hold = 0.0f;
    const vrk::gui::GuiContext* assets_context = nullptr;  // the context `assets` were made for
    std::optional<ImVec2> menu_anchor;                     // none: the menu is closed
    bool about_open = false;
    bool about_request = false;
    bool keyboard_wanted = false;
};

class Editor {
public:
    using AssetLoader = std::function<vrk::panel::PanelAssets(vrk::gui::GuiContext&)>;
    using KeyCapture = std::function<void(bool)>;

    // `load_assets` and `key_capture` default to the embedded panel textures and the window
    // shell's key capture.
    Editor(std::shared_ptr<PluginParams> params, std::shared_ptr<ClipIndicators> clip, AssetLoader load_assets = {},
           KeyCapture key_capture = {});
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // The window opened: textures and fonts are made anew in the next frame.
    void build();
    // One frame, inside the GUI context's begin_frame and end_frame.
    void update(vrk::gui::GuiContext& context, pfw::Gestures& gestures);
    // The window closed: a fader gesture still open is ended.
    void window_closed(pfw::Gestures& gestures);

    EditorState& state() { return *state_; }
    const std::shared_ptr<PluginParams>& params() const { return params_; }
    // The unit the panel was fitted with in the last frame (points per panel unit).
    float last_unit() const { return last_unit_; }
    ImVec2 last_origin() const { return last_origin_; }
    // Where the menu's entries were drawn in the last frame with the menu open.
    const std::vector<std::vector<ImRect>>& last_menu_entries() const { return last_menu_entries_; }

private:
    void top_bar(pfw::Gestures& gestures);
    void paint_panels(pfw::Gestures& gestures, bool panel_right, float dt);
    void right_click_menu(pfw::Gestures& gestures);

    std::shared_ptr<PluginParams> params_;
    std::shared_ptr<ClipIndicators> clip_;
    AssetLoader load_assets_;
    KeyCapture key_capture_;
    vrk::PresetSpec spec_;
    PresetAccess presets_;
    vrk::panel::PanelParams views_;
    vrk::SharedSelected selected_mirror_;
    std::unique_ptr<EditorState> state_;
    pfw::Gestures* last_gestures_ = nullptr;  // ends a drag left open when the editor goes
    float last_unit_ = 0.0f;
    std::vector<std::vector<ImRect>> last_menu_entries_;
    ImVec2 last_origin_{0, 0};
};

}  // namespace vrk_h47::editor
