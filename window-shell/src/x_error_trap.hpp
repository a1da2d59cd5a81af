// Catches the X errors of one connection while a block of requests runs.
//
// Xlib reports errors through one process-wide handler whose default ends the
// program; a plug-in must never end its host. A trap installs its own handler for
// its lifetime, records the errors of its own connection and passes errors of any
// other connection on to the handler that was installed before (the host's).
// Traps nest. GUI thread only.
#pragma once

#include <X11/Xlib.h>

namespace wsh {

class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits until the server has processed every request so far; true when none failed
    // since the trap was made or last cleared.
    bool sync_ok();
    void clear() { error_code_ = 0; }
    unsigned char error_code() const { return error_code_; }

private:
    static int handle(Display* display, XErrorEvent* event);

    Display* display_;
    XErrorHandler previous_handler_;
    XErrorTrap* previous_trap_;
    unsigned char error_code_ = 0;
};

}  // namespace wsh
