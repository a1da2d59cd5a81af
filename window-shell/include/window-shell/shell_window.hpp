// The plug-in window on Linux: an X11 child of the host's window with an OpenGL 3.2 core context.
//
// Follows the CLAP gui extension for the API "x11", embedded only:
//   1. `ShellWindow::create` opens the window shell's own X connection and checks GLX;
//   2. `set_parent` makes the child window of the host's window and its GL context
//      (a parent id that does not exist fails here instead of ending the host);
//   3. `set_size`, `show`, `hide` as the host asks;
//   4. `tick` on every tick of the host's 15 ms timer: reads the pending X events into
//      the input queue and, while shown, draws one frame through the frame callback
//      with the context current;
//   5. destruction closes the window and the connection.
// Everything runs on the host's GUI thread. The window knows nothing of what it draws.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "window-shell/input_queue.hpp"

namespace wsh {

inline constexpr std::string_view WINDOW_API = "x11";
inline constexpr std::uint32_t FRAME_INTERVAL_MS = 15;
// Window sides the shell accepts, in pixels (GL viewports commonly stop at 16384).
inline constexpr std::uint32_t MIN_SIDE = 1;
inline constexpr std::uint32_t MAX_SIDE = 16384;
// Clipboard limits: how long a paste waits for the owner, and how much it takes.
inline constexpr int PASTE_WAIT_MS = 100;
inline constexpr std::size_t PASTE_MAX_BYTES = 64 * 1024;

struct WindowSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const WindowSize&) const = default;
};

// True only for "x11" embedded in the host's window.
bool is_api_supported(std::string_view api, bool is_floating);
// The nearest size the shell accepts.
WindowSize adjust_size(WindowSize wanted);

class ShellWindow;

// One frame: the input since the last frame, the window's size in pixels and the time since
// the previous frame (the first frame counts one timer interval; never below 1 µs, since
// GUI toolkits reject a zero step). The GL context is current.
struct Frame {
    const FrameInput& input;
    WindowSize size;
    double delta_seconds;
    ShellWindow& window;
};
using FrameCallback = std::function<void(Frame&)>;

class ShellWindow {
public:
    // Opens the connection to the X server named by DISPLAY; fails for another API, a
    // floating window, no display, or a server without GLX 1.4 and core-profile contexts.
    static std::expected<std::unique_ptr<ShellWindow>, std::string> create(std::string_view api, bool is_floating,
                                                                           WindowSize size, FrameCallback on_frame);
    ~ShellWindow();
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    // Embeds the window in the host window `parent` (an X window id). Called again with
    // another parent it moves the window there; a failed call leaves the window as it was.
    std::expected<void, std::string> set_parent(unsigned long parent);
    // False for a size outside MIN_SIDE..MAX_SIDE (see `adjust_size`).
    bool set_size(WindowSize size);
    WindowSize size() const;
    bool show();
    bool hide();
    // Reads the pending events and draws one frame while shown.
    void tick();
    // Makes the window's GL context current outside a frame (to free GL objects before the
    // window goes); false before set_parent or when it fails.
    bool make_current();

    // The clipboard: a paste waits at most PASTE_WAIT_MS for the owner and yields at
    // most PASTE_MAX_BYTES of valid UTF-8 (empty when nothing arrived).
    std::string clipboard_text();
    void set_clipboard_text(std::string_view utf8);

    unsigned long native_window() const;  // 0 before set_parent
    std::uint64_t frames() const;         // frames drawn so far
    std::uint64_t failed_frames() const;  // frames whose callback threw (the exception is dropped)
    std::uint32_t focus_retakes() const;  // times the window took the focus back
    bool broken() const;                  // the X server refused a request of this window

    struct Impl;

private:
    explicit ShellWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace wsh
