// A stand-in for a host program: its own X connection and a top-level window at (0, 0).
#pragma once

#include <gtest/gtest.h>
// X11 headers after GoogleTest: they define macros such as None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

#include "xvfb_environment.hpp"

namespace wsh::test {

// FakeHost owns one X connection and one mapped top-level window on it. Every query below goes
// through that same connection, so its results are what the server reports to this client.
class FakeHost {
public:
    // If the display cannot be opened, display_ stays null and window_ stays 0, so window()
    // returns 0. The event mask selects focus and key events on this window so that
    // drain_host_keys can count the keys delivered to it.
    explicit FakeHost(unsigned width = 1315, unsigned height = 250, int x = 0, int y = 0) {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return;
        XSetWindowAttributes a{};
        a.event_mask = FocusChangeMask | KeyPressMask | KeyReleaseMask;
        a.background_pixel = 0x202020;
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), x, y, width, height, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &a);
        XMapWindow(display_, window_);
        // XSync returns only after the server has created and mapped the window, so a plug-in
        // window can be reparented into it right after construction.
        XSync(display_, False);
    }
    ~FakeHost() {
        if (display_ == nullptr) return;
        if (window_ != 0) XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    Display* display() const { return display_; }
    Window window() const { return window_; }

    void destroy_window() {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
        // Zeroing window_ stops the destructor from destroying the same window a second time.
        window_ = 0;
    }
    void grab_focus() {
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    Window focus() const {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(display_, &w, &revert);
        return w;
    }
    Window parent_of(Window w) const {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned n = 0;
        // A failed query yields 0 rather than a parent. Xlib allocates the children list, so it is
        // freed here.
        if (!XQueryTree(display_, w, &root, &parent, &children, &n)) return 0;
        if (children != nullptr) XFree(children);
        return parent;
    }
    // RGB of one pixel of window `w` as 0xRRGGBB.
    std::uint32_t pixel(Window w, int x, int y) const {
        XImage* image = XGetImage(display_, w, x, y, 1, 1, AllPlanes, ZPixmap);
        // 0xFFFFFFFF cannot be a masked 24-bit result, so it marks a failed read. The mask keeps
        // the low 24 bits, which on the 24-bit screen are the RGB value.
        if (image == nullptr) return 0xFFFFFFFFu;
        const auto p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
        XDestroyImage(image);
        return p;
    }
    void geometry(Window w, unsigned& width, unsigned& height) const {
        XWindowAttributes a{};
        XGetWindowAttributes(display_, w, &a);
        width = static_cast<unsigned>(a.width);
        height = static_cast<unsigned>(a.height);
    }
    // Host keys that reached the host window itself.
    int drain_host_keys() {
        int keys = 0;
        // Reads every event already queued on this connection and discards all that are not key
        // presses, so the count covers only what has arrived so far.
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == KeyPress) ++keys;
        }
        return keys;
    }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

}  // namespace wsh::test
