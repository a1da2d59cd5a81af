// Outside texts in toolkit widgets, drawn as they are.
#include "vrk-common/gui/literal_text.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace vrk::gui {

bool literal_selectable(std::string_view text, bool selected) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Where the item puts its own label; the text is drawn there after it.
    const ImVec2 at(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const ImVec2 size = ImGui::CalcTextSize(begin, end, false);
    const bool clicked = ImGui::Selectable(LITERAL_ITEM_ID, selected, ImGuiSelectableFlags_SpanAvailWidth,
                                           ImVec2(size.x, size.y));
    if (!window->SkipItems) ImGui::RenderText(at, begin, end, false);
    return clicked;
}

void literal_combo_preview(std::string_view text) {
    if (!ImGui::BeginComboPreview()) return;
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndComboPreview();
}

}  // namespace vrk::gui
