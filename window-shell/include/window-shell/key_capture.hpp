// Keyboard capture for the plug-in windows of this process (X11).
//
// While an editor reports that a text field wants the keyboard, a plug-in window
// that loses the focus takes it back, at most RETAKE_BUDGET times without a key
// press in between; each key the window receives refills the budget, so a host
// that keeps grabbing the focus wins in the end. A click into a plug-in window
// always gives it the focus. Focus that moves to another plug-in window of this
// process is never taken back, so two open editors do not fight over it.
//
// The state is process-wide: every plug-in window of every instance shares it.
// Everything runs on the host's GUI thread; the window list is guarded by a mutex
// and the budget is atomic because the state is shared between instances.
#pragma once

#include <cstdint>

namespace wsh {

inline constexpr std::uint32_t RETAKE_BUDGET = 32;

// Called by the editor every frame in which a text field wants the keyboard, and once
// in the first frame after. Switching on refills the budget.
void set_key_capture(bool on);
bool key_capture();

// Key capture bookkeeping used by the window shell.
namespace capture {

std::uint32_t retake_budget();
// A key reached a plug-in window while capturing: the budget is full again.
void refill_budget();
// Takes one retake from the budget; false when it is already zero (never goes below).
bool take_retake();

// Plug-in windows by their X window id. Removing a window switches capture off for all.
void add_window(unsigned long xid);
void remove_window(unsigned long xid);
bool is_plugin_window(unsigned long xid);

}  // namespace capture
}  // namespace wsh
