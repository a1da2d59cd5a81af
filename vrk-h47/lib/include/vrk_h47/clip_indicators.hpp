// The two clip slots shared by the audio thread and the editor.
#pragma once

#include <array>
#include <atomic>

namespace vrk_h47 {

// Left and right. The audio thread raises a slot to 1.0 after a block in which that side
// clipped (power on); the editor takes a slot with an exchange with 0.0. Both sides use
// the atomics, so a raise may be seen one frame late but a slot is never torn.
struct ClipIndicators {
    std::array<std::atomic<float>, 2> slots{};

    // Audio thread: raises the slot unless it is already at 1.0 or above.
    void raise(std::size_t side) noexcept {
        std::atomic<float>& s = slots[side];
        if (s.load(std::memory_order_relaxed) < 1.0f) s.store(1.0f, std::memory_order_relaxed);
    }
    // Editor: the slot's value, leaving 0.0 in its place.
    float take(std::size_t side) noexcept { return slots[side].exchange(0.0f, std::memory_order_relaxed); }
};

}  // namespace vrk_h47
