// Collects a window's input between frames and hands it over one frame at a time.
//
// A toolkit that samples button states once per frame would miss a press and release
// that arrive within one timer tick. The queue therefore hands over at most one press
// or release per button per frame: the second change of a button, and everything
// after it, waits for the next frame, so a quick click is seen down in one frame and
// up in the next. Runs on the GUI thread.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "window-shell/input_events.hpp"

namespace wsh {

// The input state of one frame.
struct FrameInput {
    std::optional<PointerMove> pointer;             // none while the pointer is outside the window
    std::array<bool, MOUSE_BUTTONS> buttons_down{};  // indexed by MouseButton
    float wheel_x = 0.0f;
    float wheel_y = 0.0f;
    std::vector<KeyChange> keys;  // in arrival order
    std::string text;             // UTF-8 typed in this frame
    Modifiers modifiers;
    bool focused = false;
    std::vector<FocusChange> focus_changes;

    bool button_down(MouseButton b) const { return buttons_down[static_cast<std::size_t>(b)]; }
};

class InputQueue {
public:
    // Events beyond this many pending ones are dropped (a stalled GUI must not grow without bound).
    static constexpr std::size_t MAX_PENDING = 4096;

    void push(InputEvent event);
    // Applies the events of the next frame to the kept state and returns it.
    FrameInput take_frame();
    std::size_t pending() const { return pending_.size(); }
    std::size_t dropped() const { return dropped_; }
    // Forgets pending events and releases held buttons (window hidden or closed).
    void reset();

private:
    std::deque<InputEvent> pending_;
    std::optional<PointerMove> pointer_;
    std::array<bool, MOUSE_BUTTONS> buttons_down_{};
    Modifiers modifiers_;
    bool focused_ = false;
    std::size_t dropped_ = 0;
};

}  // namespace wsh
