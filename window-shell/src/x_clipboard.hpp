// The CLIPBOARD selection as UTF-8 text, for one window of one X connection.
//
// A paste asks the owner for UTF8_STRING and waits at most PASTE_WAIT_MS for the
// answer; it takes at most PASTE_MAX_BYTES (also from an incremental transfer) and
// returns valid UTF-8 only. A copy makes the window the owner; the window's event
// loop then answers other programs' requests through `handle`.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <string_view>

namespace wsh {

class XClipboard {
public:
    // Largest text the window offers to other programs (one property, no incremental transfer).
    static constexpr std::size_t COPY_MAX_BYTES = 256 * 1024;

    XClipboard(Display* display, Window window);

    std::string paste();
    void copy(std::string_view utf8, Time time);
    // Selection requests and losses; true when the event was the clipboard's.
    bool handle(const XEvent& event);

private:
    bool wait_for(int type, XEvent& event, std::chrono::steady_clock::time_point deadline);
    std::string read_property(std::chrono::steady_clock::time_point deadline);
    std::string read_incremental(std::chrono::steady_clock::time_point deadline);

    Display* display_;
    Window window_;
    Atom clipboard_;
    Atom utf8_;
    Atom targets_;
    Atom incr_;
    Atom property_;
    bool owner_ = false;
    std::string owned_;
};

}  // namespace wsh
