// The fader gesture in progress, kept by the editor between frames.
//
// It holds the full id of the dragged parameter ("l_band_3"), never only a row of the layout:
// the side shown may change while the drag is open (the host flips "mode"), and the gesture
// must still end on the parameter it began on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pfw/gestures.hpp"

namespace vrk::panel {

struct FaderDrag {
    enum class Phase : std::uint8_t { Idle, Active, Unrefreshed };

    std::string param_id;       // full id of the dragged parameter
    std::size_t row_index = 0;  // its row in the layout of the side shown at the drag start
    float drag_value = 0.0f;    // the normalized value being dragged
    Phase phase = Phase::Idle;

    bool idle() const { return phase == Phase::Idle; }
    bool holds(std::string_view id) const { return !idle() && param_id == id; }

    // Ends the open gesture (when there is one) and makes the drag idle.
    void end(pfw::Gestures& gestures) {
        if (!idle()) gestures.end(param_id);
        phase = Phase::Idle;
        param_id.clear();
    }
};

}  // namespace vrk::panel
