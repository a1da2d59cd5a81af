// Process-wide key capture state and the thread-local keyboard hook.
#include "keyhook/key_capture.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace keyhook {
namespace {

// `on` is touched on the GUI thread only, the budget is atomic and the window list is guarded by
// its mutex.
struct CaptureState {
    bool on = false;  // GUI thread only
    std::atomic<std::uint32_t> budget{0};
    std::mutex windows_mutex;
    std::vector<HWND> windows;
};

CaptureState& state() {
    // Constructed on first use and shared by every window of every instance.
    static CaptureState s;
    return s;
}

}  // namespace

void set_key_capture(bool on) {
    CaptureState& s = state();
    // Only a switch from off to on refills the budget; the per-frame calls that keep it on do not.
    if (on && !s.on) s.budget.store(RETAKE_BUDGET);
    s.on = on;
}

bool key_capture() { return state().on; }

std::uint32_t retake_budget() { return state().budget.load(); }

HHOOK install_key_hook(HWND window) {
    CaptureState& s = state();
    {
        std::lock_guard lock(s.windows_mutex);
        s.windows.push_back(window);
    }
    // A thread-local WH_KEYBOARD hook, so no module handle is given; on failure this returns null
    // while the window stays listed.
    return SetWindowsHookExW(WH_KEYBOARD, key_hook_proc, nullptr, GetCurrentThreadId());
}

bool is_hook_window(HWND window) {
    CaptureState& s = state();
    std::lock_guard lock(s.windows_mutex);
    return std::find(s.windows.begin(), s.windows.end(), window) != s.windows.end();
}

LRESULT CALLBACK key_hook_proc(int code, WPARAM wparam, LPARAM lparam) {
    CaptureState& s = state();
    if (code == HC_ACTION && s.on) {
        HWND focus = GetFocus();
        if (focus != nullptr && is_hook_window(focus)) {
            s.budget.store(RETAKE_BUDGET);
            // The message is sent synchronously, so the window handles the key before the hook
            // returns.
            SendMessageW(focus, MSG_HOOK_KEY, wparam, lparam);
            return 1;  // the key goes no further
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

void forget_window(HWND window, HHOOK hook) {
    CaptureState& s = state();
    {
        std::lock_guard lock(s.windows_mutex);
        std::erase(s.windows, window);
    }
    // Closing any one window switches capture off for all windows.
    s.on = false;
    if (hook != nullptr) UnhookWindowsHookEx(hook);
}

bool take_retake() {
    auto& budget = state().budget;
    std::uint32_t left = budget.load();
    // On failure compare_exchange_weak reloads `left`, so the budget never goes below zero: from 1
    // one call returns true and the next false.
    while (left > 0) {
        if (budget.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}

}  // namespace keyhook
