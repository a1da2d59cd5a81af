// The preset bar and its drop-downs.
#include "vrk-common/gui/preset_bar.hpp"

#include <optional>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "vrk-common/gui/literal_text.hpp"

namespace vrk::gui {
namespace {

constexpr float CATEGORY_WIDTH = 90.0f;
constexpr float PRESET_WIDTH = 230.0f;
constexpr float NAME_WIDTH = 200.0f;
constexpr float SAVE_CATEGORY_WIDTH = 110.0f;
constexpr float SAVE_MENU_WIDTH = 24.0f;
constexpr float SEPARATOR_SPACING = 6.0f;

// Draws nothing when the status is empty. Otherwise the text goes on the same line in the given
// colour.
void status_text(const PresetBrowser& browser, Rgba colour) {
    if (browser.status().empty()) return;
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, to_straight(colour));
    ImGui::TextUnformatted(browser.status().c_str());
    ImGui::PopStyleColor();
}

// A disabled button reports false even if clicked.
bool button_enabled(const char* label, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label);
    ImGui::EndDisabled();
    return clicked && enabled;
}

void normal_row(PresetBrowser& browser, PresetEditorContext& context, Rgba status_colour) {
    // Names from disk are shown through the literal helpers: the toolkit would cut a label at "##".
    ImGui::SetNextItemWidth(CATEGORY_WIDTH);
    const std::string category = browser.category_text();  // choosing may change it
    // The combo gets a null preview, and literal_combo_preview fills it right after EndCombo,
    // drawing the category as it was before the menu ran.
    if (ImGui::BeginCombo("##preset-category", nullptr, ImGuiComboFlags_CustomPreview)) {
        preset_category_menu(browser, context);
        ImGui::EndCombo();
    }
    literal_combo_preview(category);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(PRESET_WIDTH);
    const std::string shown = preset_button_text(browser);
    if (ImGui::BeginCombo("##preset-name", nullptr, ImGuiComboFlags_CustomPreview)) {
        category_preset_menu(browser, context);
        ImGui::EndCombo();
    }
    literal_combo_preview(shown);
    ImGui::SameLine();
    // The arrow buttons step the selection back or forward by one preset.
    if (ImGui::Button("◀")) browser.step(-1, context);
    ImGui::SameLine();
    if (ImGui::Button("▶")) browser.step(+1, context);
    // Extra spacing sets the save and delete buttons apart from the navigation buttons.
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x + SEPARATOR_SPACING);
    const bool user = browser.can_save_or_delete();
    if (button_enabled("Save", user)) browser.save_selected(context);
    ImGui::SameLine();
    if (ImGui::Button("Save as…")) browser.open_save_as();
    ImGui::SameLine();
    // The "###" suffix keeps the same ID while the label switches between its armed and unarmed
    // text.
    if (button_enabled(browser.delete_armed() ? "Really delete?###preset-delete" : "Delete###preset-delete", user))
        browser.click_delete();
    status_text(browser, status_colour);
}

void save_as_row(PresetBrowser& browser, PresetEditorContext& context, Rgba status_colour) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Name");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(NAME_WIDTH);
    // The text fields edit the browser's own strings in place.
    ImGui::InputText("##save-as-name", &browser.save_as_name());
    ImGui::SameLine();
    ImGui::TextUnformatted("Category");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(SAVE_CATEGORY_WIDTH);
    ImGui::InputText("##save-as-category", &browser.save_as_category());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(SAVE_MENU_WIDTH);
    // A narrow combo showing only "▾" offers existing categories that fill the category field.
    if (ImGui::BeginCombo("##save-as-categories", "▾", ImGuiComboFlags_NoArrowButton)) {
        save_category_menu(browser);
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button("OK")) browser.confirm_save_as(context);
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) browser.cancel_save_as();
    status_text(browser, status_colour);
}

}  // namespace

std::string preset_button_text(const PresetBrowser& browser) {
    const PresetEntry* e = browser.selected_entry();
    // Shows an em dash when nothing is selected, and appends " *" to the name when the preset is
    // modified.
    if (e == nullptr) return "—";
    return browser.modified() ? e->name + " *" : e->name;
}

// User presets carry a trailing dot in the list.
std::string preset_list_label(const PresetEntry& entry) { return entry.user ? entry.name + "  ·" : entry.name; }

void preset_note_tooltip(const PresetEntry& entry) {
    // The tooltip belongs to the item drawn just before this call and appears only when that item
    // is hovered and the note is not empty.
    if (!ImGui::IsItemHovered() || entry.preset.note.empty()) return;
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(entry.preset.note.c_str());
    ImGui::EndTooltip();
}

// The drop-downs mark a category the way the browser filters and chooses by it: ignoring ASCII
// letter case, so a folder "mix" listed as "Mix" is marked while "mix" is the category text.
void preset_category_menu(PresetBrowser& browser, PresetEditorContext& context) {
    const std::vector<std::string> categories = browser.categories();
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < categories.size(); ++i) {
        // Every row passes the same LITERAL_ITEM_ID, so the pushed index is what makes each row's
        // ID unique.
        ImGui::PushID(static_cast<int>(i));
        if (literal_selectable(categories[i], same_category(categories[i], browser.category_text()))) chosen = i;
        ImGui::PopID();
    }
    // The choice is applied after the loop, while the list being drawn is a copy, so choosing
    // cannot disturb the iteration.
    if (chosen) browser.choose_category(categories[*chosen], context);
}

void category_preset_menu(PresetBrowser& browser, PresetEditorContext& context) {
    const std::vector<std::size_t> shown = browser.entries_in_category();
    std::optional<std::size_t> chosen;
    for (std::size_t index : shown) {
        const PresetEntry& e = browser.entries()[index];
        // The ID comes from the entry's index in the full list rather than its position in the
        // filtered list.
        ImGui::PushID(static_cast<int>(index));
        if (literal_selectable(preset_list_label(e), browser.selection() == index)) chosen = index;
        preset_note_tooltip(e);
        ImGui::PopID();
    }
    if (chosen) browser.apply(*chosen, context);  // after the loop: applying may not change the list
}

void save_category_menu(PresetBrowser& browser) {
    const std::vector<std::string> categories = browser.save_categories();
    for (std::size_t i = 0; i < categories.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (literal_selectable(categories[i], same_category(categories[i], browser.save_as_category())))
            browser.save_as_category() = categories[i];
        ImGui::PopID();
    }
}

void preset_bar(PresetBrowser& browser, PresetEditorContext& context, Rgba status_colour) {
    // All widgets are scoped under "preset-bar". While save-as is open, its row replaces the
    // normal row.
    ImGui::PushID("preset-bar");
    if (browser.save_as_open())
        save_as_row(browser, context, status_colour);
    else
        normal_row(browser, context, status_colour);
    ImGui::PopID();
}

void preset_bar_panel(PresetBrowser& browser, PresetEditorContext& context, Rgba status_colour) {
    // The group lets the whole bar act as a single item for layout.
    ImGui::BeginGroup();
    preset_bar(browser, context, status_colour);
    ImGui::EndGroup();
}

}  // namespace vrk::gui
