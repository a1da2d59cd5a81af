// A minimal Win32 plug-in window shell: a child of the host's window with a 15 ms frame
// timer, mouse and keyboard events, and the keyboard capture of key_capture.hpp in its
// window procedure.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace keyhook {

enum class KeyLocation : std::uint8_t { standard, left, right, numpad };

struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool win = false;
};

struct KeyEvent {
    bool down = false;
    bool system = false;      // a system key message (Alt held)
    unsigned virtual_key = 0;  // left/right refined for Shift, Ctrl, Alt on hooked presses
    std::string key;          // named key ("Enter", "Shift") or the character typed (UTF-8)
    std::string text;         // what the key types into a text field, or empty
    unsigned scan_code = 0;   // with 0xE000 added for extended keys
    KeyLocation location = KeyLocation::standard;
    bool repeat = false;
    bool composing = false;
    KeyModifiers modifiers;
};

struct MouseEvent {
    int button = 0;  // 0 left, 1 right, 2 middle, 3 and 4 extra
    bool down = false;
    int x = 0;
    int y = 0;
};

// What the window reports; every callback runs on the GUI thread inside the window procedure.
struct WindowHandler {
    std::function<void(const KeyEvent&)> key;
    std::function<void(const MouseEvent&)> mouse;
    std::function<void()> frame;
};

class ChildWindow {
public:
    static constexpr UINT FRAME_INTERVAL_MS = 15;

    // Makes the window inside `parent` and installs its keyboard hook; null on failure.
    static ChildWindow* open(HWND parent, int x, int y, int width, int height, WindowHandler handler);
    // Asks the window to destroy itself (MSG_DESTROY_SELF); the object is freed with it.
    void close();

    HWND hwnd() const { return hwnd_; }
    bool has_hook() const { return hook_ != nullptr; }
    std::uint32_t retakes() const { return retakes_; }
    std::uint32_t native_chars_dropped() const { return chars_dropped_; }

private:
    ChildWindow(WindowHandler handler) : handler_(std::move(handler)) {}
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT msg, WPARAM wparam, LPARAM lparam);
    void mouse(int button, bool down, LPARAM lparam);
    void native_key(UINT msg, WPARAM wparam, LPARAM lparam);
    void hooked_key(WPARAM wparam, LPARAM lparam);
    void emit_pending(std::string text);

    HWND hwnd_ = nullptr;
    HHOOK hook_ = nullptr;
    WindowHandler handler_;
    // A native key-down that waits for its character message.
    bool pending_ = false;
    WPARAM pending_wparam_ = 0;
    LPARAM pending_lparam_ = 0;
    bool pending_system_ = false;
    std::uint32_t retakes_ = 0;
    std::uint32_t chars_dropped_ = 0;
};

}  // namespace keyhook
