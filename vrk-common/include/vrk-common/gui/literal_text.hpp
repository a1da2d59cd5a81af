// Texts that come from outside the program (file and folder names) in toolkit widgets, shown
// exactly as they are. The toolkit reads "##" in a label as the start of a hidden id and "###" as
// an id override; these helpers never pass such a text as a label or a format.
#pragma once

#include <string_view>

namespace vrk::gui {

// The hidden label of every `literal_selectable`; callers give each item its own id scope
// (ImGui::PushID) around it.
inline constexpr const char* LITERAL_ITEM_ID = "##literal";

// A selectable list item showing `text` as it is, spanning the available width.
bool literal_selectable(std::string_view text, bool selected);

// The preview of a combo opened with ImGuiComboFlags_CustomPreview: call it right after the
// BeginCombo/EndCombo block; shows `text` as it is, clipped to the preview area.
void literal_combo_preview(std::string_view text);

}  // namespace vrk::gui
