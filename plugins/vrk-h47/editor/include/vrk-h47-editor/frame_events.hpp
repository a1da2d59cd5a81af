// The window shell's per-frame input state turned into the GUI context's input events.
//
// The shell hands over the state of each frame (pointer, buttons held, wheel, keys, text); the
// GUI context wants events. The pointer's position comes before the button changes, so that a
// press acts where the pointer is.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "vrk-common/gui/gui_input.hpp"
#include "window-shell/input_queue.hpp"

namespace vrk_h47::editor {

struct EventTranslator {
    std::optional<ImVec2> pointer;  // last position handed on
    std::array<bool, 3> buttons{};  // primary, secondary, middle as last handed on

    // `points_per_pixel` converts window pixels to logical points.
    std::vector<vrk::gui::InputEvent> events(const wsh::FrameInput& frame, float points_per_pixel = 1.0f);
};

// The toolkit key of an X keysym, if it has one.
std::optional<ImGuiKey> toolkit_key(std::uint32_t keysym);

}  // namespace vrk_h47::editor
