// Input handed to a GUI context at the start of a frame.
//
// The window shell collects events between frames. The toolkit has no input queue of its own: it
// sees only the state of each button at the start of a frame, so a press and release within one
// tick would vanish. `GuiContext::begin_frame` therefore takes at most one press or release per
// button per frame and leaves later events of that button (and everything after them) for the
// next frame. A button event acts at the last pointer position, so the shell sends the pointer's
// position (PointerMoved) before each button event.
#pragma once

#include <cstdint>

#include <imgui.h>

namespace vrk::gui {

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool super = false;
};

struct InputEvent {
    enum class Kind : std::uint8_t { PointerMoved, PointerLeft, Button, Wheel, Key, Text };
    Kind kind = Kind::PointerMoved;
    float x = 0, y = 0;        // pointer position (logical points) or wheel movement (points, +y up)
    int button = 0;            // 0 primary, 1 secondary, 2 middle
    bool down = false;         // button or key pressed
    ImGuiKey key = ImGuiKey_Tab;
    char32_t text = 0;         // one typed character
    Modifiers modifiers;       // state at the event
};

struct FrameInput {
    float width = 0, height = 0;   // window size in logical points
    float pixels_per_point = 1.0f;
    double time_step = 0.0;        // seconds since the previous frame
};

}  // namespace vrk::gui
