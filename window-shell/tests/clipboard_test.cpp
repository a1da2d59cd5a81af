// Clipboard of the X11 window: owners that answer, answer too much, send bad bytes, never answer.
#include <gtest/gtest.h>
// X11 headers after GoogleTest: they define macros such as None.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "fake_host.hpp"
#include "window-shell/shell_window.hpp"
#include "xvfb_environment.hpp"

namespace wsh {
namespace {

// whole answers with one property, incremental with an INCR announcement followed by 4096-byte
// chunks, and never only counts the request.
enum class Answer { whole, incremental, never };

// Another program that owns the clipboard, on its own connection and thread.
class FakeOwner {
public:
    // The owner opens its own connection, so its requests and events stay apart from the window
    // under test and from the host.
    FakeOwner(std::string text, Answer answer) : text_(std::move(text)), answer_(answer) {
        display_ = XOpenDisplay(nullptr);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        // PropertyChangeMask on the owner's own window is what gives XSetSelectionOwner a
        // timestamp when it runs with CurrentTime.
        XSelectInput(display_, window_, PropertyChangeMask);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        utf8_ = XInternAtom(display_, "UTF8_STRING", False);
        incr_ = XInternAtom(display_, "INCR", False);
        XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        XSync(display_, False);
        // The thread starts only after ownership is synced, so the first paste in a test already
        // sees this owner.
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeOwner() {
        // serve checks stop_ at least every 5 ms, so join returns promptly.
        stop_ = true;
        thread_.join();
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    // Atomic because serve increments it on the owner's thread while the test reads it.
    int requests() const { return requests_; }

private:
    void serve() {
        while (!stop_) {
            // Polls for at most 5 ms, so a stop request is noticed even when no events arrive.
            if (XPending(display_) == 0) {
                pollfd fd{ConnectionNumber(display_), POLLIN, 0};
                poll(&fd, 1, 5);
                continue;
            }
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == SelectionRequest) answer(e.xselectionrequest);
            // A PropertyDelete on the requestor's window means the reader took the last chunk, so
            // the next one is sent.
            if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete && incr_requestor_ != 0 &&
                e.xproperty.window == incr_requestor_)
                next_chunk();
        }
    }
    void answer(const XSelectionRequestEvent& r) {
        ++requests_;
        if (answer_ == Answer::never) return;
        if (answer_ == Answer::whole) {
            XChangeProperty(display_, r.requestor, r.property, utf8_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
        } else {
            const long size = static_cast<long>(text_.size());
            // Selects property changes on the requestor's window, through this connection, to
            // learn when each chunk has been read.
            XSelectInput(display_, r.requestor, PropertyChangeMask);
            // The INCR value holds the total size as one 32-bit item; the window under test reads
            // only its type.
            XChangeProperty(display_, r.requestor, r.property, incr_, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
            incr_requestor_ = r.requestor;
            incr_property_ = r.property;
            sent_ = 0;
        }
        XEvent n{};
        // The fields follow XSelectionEvent's order: type, serial, send_event, display, requestor,
        // selection, target, property, time.
        n.xselection = XSelectionEvent{SelectionNotify, 0, True, display_, r.requestor, r.selection, r.target,
                                       r.property, r.time};
        XSendEvent(display_, r.requestor, False, NoEventMask, &n);
        XFlush(display_);
    }
    void next_chunk() {
        // When everything is sent, chunk is 0 and a zero-length value tells the reader the
        // transfer is over.
        const std::size_t chunk = std::min<std::size_t>(4096, text_.size() - sent_);
        XChangeProperty(display_, incr_requestor_, incr_property_, utf8_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_.data() + sent_), static_cast<int>(chunk));
        sent_ += chunk;
        // Clearing the requestor stops serve from sending again after the final empty chunk.
        if (chunk == 0) incr_requestor_ = 0;
        XFlush(display_);
    }

    std::string text_;
    Answer answer_;
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom clipboard_ = 0, utf8_ = 0, incr_ = 0;
    Window incr_requestor_ = 0;
    Atom incr_property_ = 0;
    std::size_t sent_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

std::unique_ptr<ShellWindow> open_in(test::FakeHost& host) {
    auto w = ShellWindow::create("x11", false, {200, 100}, {});
    // A window that cannot be created or reparented into the host yields null, which the tests'
    // ASSERT_TRUE checks.
    if (!w || !(*w)->set_parent(host.window())) return nullptr;
    (*w)->show();
    return std::move(*w);
}

// The same three bytes the sanitiser writes for each malformed byte.
const std::string R = "\xEF\xBF\xBD";

TEST(Clipboard, PastesUtf8TextFromAnotherProgram) {
    test::FakeHost host;
    auto w = open_in(host);
    ASSERT_TRUE(w);
    // Asked before any FakeOwner exists, so no program owns the clipboard.
    EXPECT_EQ(w->clipboard_text(), "");  // nobody owns the clipboard
    FakeOwner owner("Basy −3 dB, výšky +2", Answer::whole);
    EXPECT_EQ(w->clipboard_text(), "Basy −3 dB, výšky +2");
}

TEST(Clipboard, NonUtf8BytesAreReplacedAndNulsDropped) {
    test::FakeHost host;
    auto w = open_in(host);
    ASSERT_TRUE(w);
    // The explicit length 7 keeps the embedded NUL: FF and FE each become R, NUL is dropped, x
    // stays, and the lone C3 at the end is cut off, so it becomes R.
    FakeOwner owner(std::string("ok\xFF\xFE\0x\xC3", 7), Answer::whole);
    EXPECT_EQ(w->clipboard_text(), "ok" + R + R + "x" + R);
}

TEST(Clipboard, ALargeTextYieldsTheFirst64KiBCutAtACharacter) {
    test::FakeHost host;
    auto w = open_in(host);
    ASSERT_TRUE(w);
    std::string big(256 * 1024, 'a');
    big[PASTE_MAX_BYTES - 1] = '\xC5';  // "š" across the limit is left out whole
    big[PASTE_MAX_BYTES] = '\xA1';
    FakeOwner owner(big, Answer::whole);
    const std::string got = w->clipboard_text();
    // The read takes the limit plus a few bytes; at offset limit − 1 the two-byte sequence would
    // end one byte past the limit, so the sanitiser stops there and leaves limit − 1 bytes.
    EXPECT_EQ(got.size(), PASTE_MAX_BYTES - 1);
    EXPECT_TRUE(got == std::string(PASTE_MAX_BYTES - 1, 'a'));
}

TEST(Clipboard, TenMegabytesInChunksYieldTheFirst64KiB) {
    test::FakeHost host;
    auto w = open_in(host);
    ASSERT_TRUE(w);
    {
        // "malý " is 6 bytes because ý takes two, so 10006 bytes arrive as chunks of 4096, 4096
        // and 1814, then an empty chunk.
        FakeOwner small("malý " + std::string(10000, 'b'), Answer::incremental);
        const std::string got = w->clipboard_text();
        EXPECT_EQ(got.size(), 10006u);
        EXPECT_TRUE(got == "malý " + std::string(10000, 'b'));
    }
    FakeOwner big(std::string(10 * 1024 * 1024, 'c'), Answer::incremental);
    const std::string got = w->clipboard_text();
    // Reading stops once more than the limit has arrived, and the sanitiser trims the small
    // overshoot of plain 'c' bytes to exactly the limit.
    EXPECT_EQ(got.size(), PASTE_MAX_BYTES);
    EXPECT_TRUE(got == std::string(PASTE_MAX_BYTES, 'c'));
    w->tick();  // the owner's further chunks are left unread; the window carries on
    EXPECT_EQ(w->frames(), 1u);
}

TEST(Clipboard, AnOwnerThatNeverAnswersCostsAtMostTheWait) {
    test::FakeHost host;
    auto w = open_in(host);
    ASSERT_TRUE(w);
    FakeOwner owner("never", Answer::never);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(w->clipboard_text(), "");
    const auto waited = std::chrono::steady_clock::now() - start;
    // One request shows the paste asked once and did not retry while waiting.
    EXPECT_EQ(owner.requests(), 1);
    // The paste waits out the full deadline before giving up on an owner that never answers.
    EXPECT_GE(waited, std::chrono::milliseconds(PASTE_WAIT_MS));
    EXPECT_LT(waited, std::chrono::seconds(2));  // bounded, not hung
    w->tick();                                   // the window keeps working afterwards
    EXPECT_EQ(w->frames(), 1u);
}

TEST(Clipboard, CopiedTextIsServedToOtherProgramsAndPastedBack) {
    test::FakeHost host;
    auto w = open_in(host);
    ASSERT_TRUE(w);
    // Right after the copy, reading the clipboard gives the same text back.
    w->set_clipboard_text("Preset č. 5");
    EXPECT_EQ(w->clipboard_text(), "Preset č. 5");

    // Another program asks for it while the window's timer keeps ticking.
    Display* d = host.display();
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom property = XInternAtom(d, "_TEST_PASTE", False);
    const Window requestor = XCreateSimpleWindow(d, host.window(), 0, 0, 1, 1, 0, 0, 0);
    // The request comes from the host's connection; only the window's own event handling, driven
    // by tick, can answer it.
    XConvertSelection(d, clipboard, utf8, property, requestor, CurrentTime);
    XSync(d, False);
    XEvent e{};
    bool answered = false;
    // Up to 100 ticks give the window time to receive the request and send its SelectionNotify.
    for (int i = 0; i < 100 && !answered; ++i) {
        w->tick();
        answered = XCheckTypedWindowEvent(d, requestor, SelectionNotify, &e) == True;
    }
    ASSERT_TRUE(answered);
    // The property is echoed back only when the window accepted; a refusal would carry None.
    ASSERT_EQ(e.xselection.property, property);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Reading with delete set to True frees the property once the text has been checked.
    XGetWindowProperty(d, requestor, property, 0, 1024, True, AnyPropertyType, &type, &format, &items, &after, &data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(type, utf8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), items), "Preset č. 5");
    XFree(data);

    FakeOwner other("iný text", Answer::whole);  // another program takes the clipboard over
    // The tick delivers the SelectionClear for the lost ownership, so the next read asks the new
    // owner instead of returning the copied text.
    w->tick();
    EXPECT_EQ(w->clipboard_text(), "iný text");
}

}  // namespace
}  // namespace wsh
