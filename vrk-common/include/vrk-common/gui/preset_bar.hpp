// The preset bar: one row of controls at the top of the editor, drawn every frame from the
// PresetBrowser. It keeps no state of its own; every click calls one of the browser's actions,
// and only applying a preset changes parameters (one gesture per changed parameter).
#pragma once

#include "vrk-common/gui/colour.hpp"
#include "vrk-common/gui/preset_browser.hpp"

namespace vrk::gui {

// The editor passes an opaque amber for the status text.
inline constexpr Rgba STATUS_AMBER{255, 176, 64, 255};

// Lays the bar out as one horizontal row in the current window and draws it.
void preset_bar_panel(PresetBrowser& browser, PresetEditorContext& context, Rgba status_colour);

// The row for the current mode (normal, or save-as while that row is open), with its actions.
void preset_bar(PresetBrowser& browser, PresetEditorContext& context, Rgba status_colour);

// Drop-down contents.
void preset_category_menu(PresetBrowser& browser, PresetEditorContext& context);
void category_preset_menu(PresetBrowser& browser, PresetEditorContext& context);
void save_category_menu(PresetBrowser& browser);
void preset_note_tooltip(const PresetEntry& entry);

// The preset drop-down's texts: "—" without a selection, "{} *" while modified; a user entry is
// listed as "{}  ·".
std::string preset_button_text(const PresetBrowser& browser);
std::string preset_list_label(const PresetEntry& entry);

}  // namespace vrk::gui
