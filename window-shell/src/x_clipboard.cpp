// Clipboard paste with a deadline and a size limit, and clipboard ownership for copies.
#include "x_clipboard.hpp"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>

#include "window-shell/shell_window.hpp"
#include "window-shell/utf8.hpp"

namespace wsh {
namespace {

using Clock = std::chrono::steady_clock;

std::string latin1_to_utf8(std::string_view latin1) {
    std::string out;
    for (const char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Each byte from 0x80 up becomes exactly two bytes: 0xE9 gives 0xC0|3 = 0xC3, then
            // 0x80|0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

XClipboard::XClipboard(Display* display, Window window)
    : display_(display),
      window_(window),
      clipboard_(XInternAtom(display, "CLIPBOARD", False)),
      utf8_(XInternAtom(display, "UTF8_STRING", False)),
      targets_(XInternAtom(display, "TARGETS", False)),
      incr_(XInternAtom(display, "INCR", False)),
      property_(XInternAtom(display, "_KUV_PASTE", False)) {}

std::string XClipboard::paste() {
    // While the window owns the clipboard its own text is returned directly; a request to itself
    // would sit in the queue unanswered, because wait_for picks out only SelectionNotify, and the
    // paste would run out its deadline.
    if (owner_) return owned_;
    // With no owner there is nothing to convert, which saves a round trip to the server.
    if (XGetSelectionOwner(display_, clipboard_) == None) return {};
    const auto deadline = Clock::now() + std::chrono::milliseconds(PASTE_WAIT_MS);
    // Removes any value left from an earlier paste, so the property read later can only hold this
    // answer.
    XDeleteProperty(display_, window_, property_);
    XConvertSelection(display_, clipboard_, utf8_, property_, window_, CurrentTime);
    XFlush(display_);
    XEvent event;
    // One deadline covers the whole paste, including any incremental chunks read after the answer.
    while (wait_for(SelectionNotify, event, deadline)) {
        if (event.xselection.selection != clipboard_) continue;
        // A property of None means the owner refused or could not convert to UTF8_STRING.
        if (event.xselection.property == None) return {};
        return read_property(deadline);
    }
    return {};
}

// Waits for an event of `type` on our window, leaving every other event queued.
bool XClipboard::wait_for(int type, XEvent& event, Clock::time_point deadline) {
    for (;;) {
        if (XCheckTypedWindowEvent(display_, window_, type, &event)) return true;
        // Rounded up so that, say, 0.4 ms left still gives a 1 ms poll instead of ending the wait
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        // Sleeps at most 10 ms at a time; poll's result is not needed because the queue is checked
        // again at the top of the loop.
        poll(&fd, 1, static_cast<int>(std::min<long long>(left, 10)));
        // Moves whatever arrived on the socket into Xlib's queue, where XCheckTypedWindowEvent can
        // find it.
        XEventsQueued(display_, QueuedAfterReading);
    }
}

std::string XClipboard::read_property(Clock::time_point deadline) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Ask for one byte more than the limit: the sanitiser then cuts at a character boundary.
    const long words = static_cast<long>(PASTE_MAX_BYTES / 4 + 1);
    // The length is counted in 32-bit units: with a limit of 8 bytes, 3 units ask for up to 12
    // bytes.
    if (XGetWindowProperty(display_, window_, property_, 0, words, False, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success)
        return {};
    std::string bytes;
    if (data != nullptr) {
        // Only 8-bit data is taken as text; any other format leaves bytes empty and yields an
        // empty paste below.
        if (format == 8) bytes.assign(reinterpret_cast<const char*>(data), items);
        XFree(data);
    }
    // An INCR type means the owner will send the text in chunks; the announced value itself is not
    // used.
    if (type == incr_) {
        // Notices of the announcement itself are stale: only values after our delete count.
        XSync(display_, False);
        XEvent stale;
        while (XCheckTypedWindowEvent(display_, window_, PropertyNotify, &stale)) {
        }
        // Deleting the announcement tells the owner to send the first chunk.
        XDeleteProperty(display_, window_, property_);
        XFlush(display_);
        return read_incremental(deadline);
    }
    XDeleteProperty(display_, window_, property_);
    XFlush(display_);
    // The property is freed before this check, so even a rejected format leaves nothing on the
    // window.
    if (format != 8) return {};
    if (type == XA_STRING) bytes = latin1_to_utf8(bytes);
    return sanitize_utf8(bytes, PASTE_MAX_BYTES);
}

// The owner sends a large text in chunks, each announced by a new value of our property.
std::string XClipboard::read_incremental(Clock::time_point deadline) {
    std::string bytes;
    XEvent event;
    // Stops once more than the limit has arrived; chunks the owner sends after that are left
    // unread.
    while (bytes.size() <= PASTE_MAX_BYTES && wait_for(PropertyNotify, event, deadline)) {
        if (event.xproperty.atom != property_ || event.xproperty.state != PropertyNewValue) continue;
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Asks only for what still fits plus one unit, so bytes overshoot the limit by less than
        // one unit and the sanitiser trims the tail at a character boundary.
        const long words = static_cast<long>((PASTE_MAX_BYTES - bytes.size()) / 4 + 1);
        // With delete set to True, the property is deleted only when everything was read, and that
        // deletion asks the owner for its next chunk.
        if (XGetWindowProperty(display_, window_, property_, 0, words, True, AnyPropertyType, &type, &format, &items,
                               &after, &data) != Success)
            break;
        if (type == None) continue;  // already gone: wait for the next value
        // A zero-length chunk marks the end of the transfer.
        const bool end = items == 0;
        if (data != nullptr) {
            if (format == 8) bytes.append(reinterpret_cast<const char*>(data), items);
            XFree(data);
        }
        // A chunk larger than requested is not deleted by the read, so it is deleted here to keep
        // the owner sending.
        if (after != 0) XDeleteProperty(display_, window_, property_);
        XFlush(display_);
        if (end) break;
    }
    return sanitize_utf8(bytes, PASTE_MAX_BYTES);
}

void XClipboard::copy(std::string_view utf8, Time time) {
    // The text is cleaned and capped once at copy time, so requests are answered from it with no
    // further checks.
    owned_ = sanitize_utf8(utf8, COPY_MAX_BYTES);
    XSetSelectionOwner(display_, clipboard_, window_, time);
    // Ownership is checked afterwards because the server ignores the request when `time` is older
    // than the selection's last change; owner_ then stays false and pastes go to the real owner.
    owner_ = XGetSelectionOwner(display_, clipboard_) == window_;
}

bool XClipboard::handle(const XEvent& event) {
    // Another program took the clipboard: the copied text is dropped so the next paste asks the
    // new owner.
    if (event.type == SelectionClear && event.xselectionclear.selection == clipboard_) {
        owner_ = false;
        owned_.clear();
        return true;
    }
    if (event.type == SelectionNotify && event.xselection.requestor == window_) {
        // A late answer to a paste that gave up waiting: free what the owner stored.
        if (event.xselection.property != None) XDeleteProperty(display_, window_, event.xselection.property);
        return true;
    }
    // Only requests for CLIPBOARD are answered; any other event is left to the caller.
    if (event.type != SelectionRequest || event.xselectionrequest.selection != clipboard_) return false;
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XSelectionEvent answer{};
    answer.type = SelectionNotify;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target = request.target;
    answer.time = request.time;
    // Old clients name no property: the target then serves as one.
    answer.property = request.property == None ? request.target : request.property;
    if (!owner_) {
        // A property of None in the reply tells the requestor the conversion failed.
        answer.property = None;
    } else if (request.target == targets_) {
        // TARGETS answers with the atoms it can convert to, as two 32-bit items.
        const Atom offered[] = {targets_, utf8_};
        XChangeProperty(display_, request.requestor, answer.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 2);
    } else if (request.target == utf8_) {
        // owned_ is at most COPY_MAX_BYTES and is sent whole in one property.
        XChangeProperty(display_, request.requestor, answer.property, utf8_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(owned_.data()), static_cast<int>(owned_.size()));
    } else {
        answer.property = None;
    }
    XEvent reply{};
    reply.xselection = answer;
    // With no event mask the notice goes to the client that created the requestor window.
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    return true;
}

}  // namespace wsh
