// Click and drag sensing for a rectangle of the window.
#include "vrk-common/gui/interact.hpp"

namespace vrk::gui {

// Drag state and the pressing button are kept in the toolkit's state storage under keys derived
// from this id, so they persist from one frame to the next.
Response interact(ImGuiID id, const ImRect& rect, Sense sense) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = g.CurrentWindow;
    Response r;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID drag_key = ImHashStr("##drag", 0, id);
    const ImGuiID button_key = ImHashStr("##button", 0, id);
    const bool senses_drag = (static_cast<unsigned>(sense) & static_cast<unsigned>(Sense::Drag)) != 0;

    ImGui::ItemAdd(rect, id);
    // The toolkit drops an active control that was not seen in the previous frame.
    if (g.ActiveId == id) ImGui::KeepAliveID(id);
    r.hovered = ImGui::ItemHoverable(rect, id);
    // Clearing a drag flag left from an activation that ended elsewhere stops the next press from
    // starting in the dragging state.
    if (g.ActiveId != id && storage->GetBool(drag_key)) storage->SetBool(drag_key, false);  // lost while away

    if (r.hovered && g.ActiveId != id) {
        // Buttons 0 to 2 are checked in order. The first one clicked wins and is remembered, so
        // that the matching release ends the press.
        for (int b = 0; b < 3; ++b)
            if (g.IO.MouseClicked[b]) {
                ImGui::SetActiveID(id, window);
                ImGui::FocusWindow(window);
                storage->SetInt(button_key, b);
                storage->SetBool(drag_key, false);
                if (b == 0 && g.IO.MouseDoubleClicked[0]) r.double_clicked = true;
                break;
            }
    }
    if (g.ActiveId == id) {
        const int b = storage->GetInt(button_key, 0);
        r.button = b;
        bool dragging = storage->GetBool(drag_key);
        // While the remembered button stays down, the press becomes a drag only if the sense
        // includes Drag and the toolkit reports drag motion for that button.
        if (g.IO.MouseDown[b]) {
            if (!dragging && senses_drag && ImGui::IsMouseDragging(b)) {
                dragging = true;
                r.drag_started = true;
            }
            if (dragging) {
                r.dragged = true;
                r.drag_delta = g.IO.MouseDelta;
            }
            storage->SetBool(drag_key, dragging);
        } else {
            if (dragging) {
                r.drag_stopped = true;
            } else if (rect.Contains(g.IO.MousePos)) {
                if (b == 0) r.clicked = true;
                if (b == 1) r.secondary_clicked = true;
            }
            storage->SetBool(drag_key, false);
            ImGui::ClearActiveID();
        }
    }
    return r;
}

}  // namespace vrk::gui
