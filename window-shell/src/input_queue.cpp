// Hands over a window's input one frame at a time, one change per button per frame.
#include "window-shell/input_queue.hpp"

#include <type_traits>

namespace wsh {

// Once MAX_PENDING events are waiting, each new event is discarded and counted, while older events
// keep their order.
void InputQueue::push(InputEvent event) {
    if (pending_.size() >= MAX_PENDING) {
        ++dropped_;
        return;
    }
    pending_.push_back(std::move(event));
}

FrameInput InputQueue::take_frame() {
    FrameInput frame;
    // Marks which buttons changed in this frame. A second change of the same button stops the
    // drain, leaving that event and everything after it for the next frame. Example: a queued left
    // press followed by a left release gives one frame with the button down and the next frame
    // with it up.
    std::array<bool, MOUSE_BUTTONS> changed{};
    while (!pending_.empty()) {
        InputEvent& event = pending_.front();
        if (const auto* b = std::get_if<ButtonChange>(&event)) {
            const auto index = static_cast<std::size_t>(b->button);
            // Events for button indices outside the tracked range are dropped.
            if (index >= MOUSE_BUTTONS) {
                pending_.pop_front();
                continue;
            }
            if (buttons_down_[index] == b->down) {  // no change (a release after a reset)
                pending_.pop_front();
                continue;
            }
            if (changed[index]) break;  // second change of this button: next frame
            changed[index] = true;
            buttons_down_[index] = b->down;
            pending_.pop_front();
            continue;
        }
        std::visit(
            [&](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, PointerMove>) {
                    // The pointer position persists across frames until a PointerLeave clears it.
                    pointer_ = e;
                } else if constexpr (std::is_same_v<E, PointerLeave>) {
                    pointer_.reset();
                } else if constexpr (std::is_same_v<E, WheelTurn>) {
                    // Wheel turns accumulate into one total per frame.
                    frame.wheel_x += e.dx;
                    frame.wheel_y += e.dy;
                } else if constexpr (std::is_same_v<E, KeyChange>) {
                    // The latest modifiers win, whether they come from a key change or a Modifiers
                    // event.
                    modifiers_ = e.modifiers;
                    frame.keys.push_back(e);
                } else if constexpr (std::is_same_v<E, TextInput>) {
                    frame.text += e.utf8;
                } else if constexpr (std::is_same_v<E, FocusChange>) {
                    focused_ = e.focused;
                    frame.focus_changes.push_back(e);
                } else if constexpr (std::is_same_v<E, Modifiers>) {
                    modifiers_ = e;
                }
            },
            event);
        pending_.pop_front();
    }
    // Persistent state is copied into every frame, even a frame with no events.
    frame.pointer = pointer_;
    frame.buttons_down = buttons_down_;
    frame.modifiers = modifiers_;
    frame.focused = focused_;
    return frame;
}

// Drops queued events and forgets held buttons, modifiers and pointer. The focus flag and the drop
// count are kept.
void InputQueue::reset() {
    pending_.clear();
    buttons_down_ = {};
    modifiers_ = {};
    pointer_.reset();
}

}  // namespace wsh
