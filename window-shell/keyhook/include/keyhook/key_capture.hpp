// Keyboard capture for the plug-in windows on Windows: a thread-local keyboard hook and focus retakes.
//
// The plug-in window is a child of the host's window and the host's message loop runs
// on the same thread. While an editor's text field wants the keyboard:
//   1. the hook (`key_hook_proc`) takes every key whose focus window is a plug-in
//      window before the loop dispatches it, refills the retake budget and sends the
//      key straight to that window as MSG_HOOK_KEY, so the host's loop never sees it
//      and no character message is made from it;
//   2. a plug-in window that loses the focus posts MSG_RETAKE_FOCUS to itself and takes
//      the focus back, at most RETAKE_BUDGET times without a key press in between;
//   3. native character messages are dropped.
// A click into a plug-in window gives it the focus in and out of capture mode; closing
// any plug-in window switches capture off for all of them.
// The state is process-wide; everything runs on the GUI thread that made the windows.
#pragma once

#include <windows.h>

#include <cstdint>

namespace keyhook {

inline constexpr UINT MSG_DESTROY_SELF = WM_USER + 1;
inline constexpr UINT MSG_RETAKE_FOCUS = WM_USER + 2;
inline constexpr UINT MSG_HOOK_KEY = WM_USER + 3;
inline constexpr std::uint32_t RETAKE_BUDGET = 32;

// Called by the editor every frame in which a text field wants the keyboard and once in
// the first frame after; switching on refills the budget.
void set_key_capture(bool on);
bool key_capture();
std::uint32_t retake_budget();

// Called by the shell right after it made a plug-in window. Null when the hook cannot
// be installed: the window then works without it.
HHOOK install_key_hook(HWND window);
LRESULT CALLBACK key_hook_proc(int code, WPARAM wparam, LPARAM lparam);

// Bookkeeping for the shell's window procedure.
bool is_hook_window(HWND window);
// WM_NCDESTROY: the window leaves the list, capture goes off, its hook is removed.
void forget_window(HWND window, HHOOK hook);
// MSG_RETAKE_FOCUS: true when one retake was taken from the budget.
bool take_retake();

}  // namespace keyhook
