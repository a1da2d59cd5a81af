// Process-wide keyboard capture state shared by all plug-in windows.
#include "window-shell/key_capture.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace wsh {
namespace {

// One set for the whole process, made on first use.
struct CaptureState {
    // Atomics let the flag and the budget be read without taking the mutex; only the window list
    // is guarded by it.
    std::atomic<bool> on{false};
    std::atomic<std::uint32_t> budget{0};
    std::mutex windows_mutex;
    std::vector<unsigned long> windows;
};

// A function-local static is created on first use, with initialization that is thread-safe under
// the language rules.
CaptureState& state() {
    static CaptureState s;
    return s;
}

}  // namespace

void set_key_capture(bool on) {
    CaptureState& s = state();
    // The budget is refilled only when capture goes from off to on. Switching it on while it is
    // already on keeps whatever budget is left.
    if (on && !s.on.load()) s.budget.store(RETAKE_BUDGET);
    s.on.store(on);
}

bool key_capture() { return state().on.load(); }

namespace capture {

std::uint32_t retake_budget() { return state().budget.load(); }

void refill_budget() { state().budget.store(RETAKE_BUDGET); }

// Takes one unit only while the budget is above zero. On failure compare_exchange_weak reloads
// left, so concurrent callers never push the budget below zero or share a unit.
bool take_retake() {
    auto& budget = state().budget;
    std::uint32_t left = budget.load();
    while (left > 0) {
        if (budget.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}

void add_window(unsigned long xid) {
    CaptureState& s = state();
    std::lock_guard lock(s.windows_mutex);
    // A window id that is already listed is not added again.
    if (std::find(s.windows.begin(), s.windows.end(), xid) == s.windows.end()) s.windows.push_back(xid);
}

// Removing any window switches capture off for all windows, not only the removed one.
void remove_window(unsigned long xid) {
    CaptureState& s = state();
    {
        std::lock_guard lock(s.windows_mutex);
        std::erase(s.windows, xid);
    }
    s.on.store(false);
}

bool is_plugin_window(unsigned long xid) {
    CaptureState& s = state();
    std::lock_guard lock(s.windows_mutex);
    return std::find(s.windows.begin(), s.windows.end(), xid) != s.windows.end();
}

}  // namespace capture
}  // namespace wsh
