// The right-click menu: seven sections of entries built anew in each frame in which the menu is
// open, drawn as a foreground layer at its anchor, and the action of the entry clicked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "pfw/gestures.hpp"
#include "vrk-h47-plugin/plugin_params.hpp"

namespace vrk_h47::editor {

struct ScaleTo { float factor; };
struct SetOversampling { std::uint32_t index; };
struct SetTrafo { bool on; };
struct SetSaturation { std::uint8_t index; };
struct SetMode { bool stereo; };
struct SetPanel { bool right; };
struct OpenAbout {};
using MenuAction = std::variant<ScaleTo, SetOversampling, SetTrafo, SetSaturation, SetMode, SetPanel, OpenAbout>;

struct MenuEntry {
    std::string label;
    bool marked = false;
    MenuAction action;
};

struct MenuSection {
    std::string heading;
    std::vector<MenuEntry> items;
};

// The sections for the current values (read once) and the editor's current width.
std::vector<MenuSection> build_menu(const PluginParams& params, std::uint32_t editor_width);

// The size request of a SCALE entry: 1052 x 206 for 0.8, 1315 x 250 for 1.0.
std::pair<std::uint32_t, std::uint32_t> scaled_size(float factor);

// Geometry of the menu for a screen of `screen` points: the unit, font size, row height, title
// column and total size.
struct MenuGeometry {
    float unit, font_size, row_height, title_column;
    ImVec2 size;
    ImVec2 corner;  // top-left, limited to the screen
};
MenuGeometry menu_geometry(const std::vector<MenuSection>& menu, ImVec2 screen, ImVec2 anchor);

// Draws the menu and returns the action of the entry clicked in this frame, if any; `hovered`
// tells whether an entry was under the pointer.
struct MenuOutcome {
    std::optional<MenuAction> picked;
    bool entry_hovered = false;
    ImRect rect;
    std::vector<std::vector<ImRect>> entries;  // per section, per entry
};
MenuOutcome draw_menu(const std::vector<MenuSection>& menu, ImVec2 anchor, bool stereo);

// What an action leaves behind for the editor.
struct ActionEffect {
    bool close_menu = false;
    bool open_about = false;
};

// Carries the action out: gestures for changed parameters, "panel-right", size requests.
ActionEffect carry_out(const MenuAction& action, PluginParams& params, pfw::Gestures& gestures);

// Copies the left side's bands, level and (when it differs) EQ ON to the right side: 30 or 31
// gestures, sent before a switch to STEREO.
void link_copy_left_to_right(pfw::Gestures& gestures, const PluginParams& params);

}  // namespace vrk_h47::editor
