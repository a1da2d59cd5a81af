// Click and drag sensing for a rectangle of the window, with the meaning the editors rely on.
//
// A press on the rectangle makes it the active control. It becomes a drag once the pointer has
// moved past the toolkit's drag threshold with the button held; a release without a drag is a
// click of that button (a press that turned into a drag is no click). A drag ends at the release.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

namespace vrk::gui {

enum class Sense : unsigned { Click = 1, Drag = 2, ClickAndDrag = 3 };

struct Response {
    bool hovered = false;
    bool clicked = false;            // primary
    bool secondary_clicked = false;
    bool double_clicked = false;     // primary, reported on the second press
    bool drag_started = false;
    bool dragged = false;            // being dragged in this frame (also in the frame it started)
    bool drag_stopped = false;
    ImVec2 drag_delta{0, 0};         // pointer movement of this frame in points while dragged
    int button = -1;                 // the button held for this control (0 primary), -1 when none
};

// `id` must be the same in every frame; `rect` is in window coordinates.
Response interact(ImGuiID id, const ImRect& rect, Sense sense);

// The pointer's vertical movement in this frame while the control is dragged, 0 otherwise.
inline float drag_delta_y(const Response& r) { return r.dragged ? r.drag_delta.y : 0.0f; }

}  // namespace vrk::gui
