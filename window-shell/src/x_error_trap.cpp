// Scoped X error handler that keeps the errors of our connection away from the host.
#include "x_error_trap.hpp"

namespace wsh {
namespace {

// The innermost trap of this thread. Xlib's handler takes no user pointer, so the
// handler finds its trap here; it is set only while a trap is alive.
thread_local XErrorTrap* innermost = nullptr;

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display), previous_trap_(innermost) {
    previous_handler_ = XSetErrorHandler(&XErrorTrap::handle);
    innermost = this;
}

XErrorTrap::~XErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_handler_);
    innermost = previous_trap_;
}

bool XErrorTrap::sync_ok() {
    XSync(display_, False);
    return error_code_ == 0;
}

int XErrorTrap::handle(Display* display, XErrorEvent* event) {
    for (XErrorTrap* trap = innermost; trap != nullptr; trap = trap->previous_trap_) {
        if (trap->display_ == display) {
            if (trap->error_code_ == 0) trap->error_code_ = event->error_code;
            return 0;
        }
    }
    // Another connection's error (the host's): its own handler decides.
    XErrorTrap* outer = innermost;
    while (outer != nullptr && outer->previous_trap_ != nullptr) outer = outer->previous_trap_;
    if (outer != nullptr && outer->previous_handler_ != nullptr) return outer->previous_handler_(display, event);
    return 0;
}

}  // namespace wsh
