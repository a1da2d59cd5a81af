// Input and keyboard capture of the X11 window, driven by XTest under a private Xvfb.
#include <gtest/gtest.h>
// X11 headers after GoogleTest: they define macros such as None.
#include <X11/extensions/XTest.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fake_host.hpp"
#include "window-shell/key_capture.hpp"
#include "window-shell/shell_window.hpp"
#include "xvfb_environment.hpp"

namespace wsh {
namespace {

// Everything the frames of one window received.
struct Recorded {
    // Text from all frames is concatenated here, in arrival order.
    std::string text;
    std::vector<KeyChange> keys;
    // One entry per tick that drew a frame, so after a clear, index 0 is the next frame drawn.
    std::vector<bool> left_down;  // per frame
    float wheel_y = 0.0f;
    std::vector<bool> ctrl_down;  // per frame
};

// Creates an embedded x11 ShellWindow, reparents it into `parent` and shows it. Its frame callback
// appends each frame's input to `seen`. If creation or reparenting fails, window is left null.
struct Plugin {
    Recorded seen;
    std::unique_ptr<ShellWindow> window;

    Plugin(Window parent, WindowSize size = {400, 200}) {
        // The callback captures `this`, so a Plugin must stay at the address where it was
        // constructed.
        auto w = ShellWindow::create("x11", false, size, [this](Frame& f) {
            seen.text += f.input.text;
            seen.keys.insert(seen.keys.end(), f.input.keys.begin(), f.input.keys.end());
            seen.left_down.push_back(f.input.button_down(MouseButton::left));
            seen.wheel_y += f.input.wheel_y;
            seen.ctrl_down.push_back(f.input.modifiers.ctrl);
        });
        if (!w) return;
        window = std::move(*w);
        // A failed reparent drops the window, so the tests' ASSERT_TRUE(p.window) catches it.
        if (!window->set_parent(parent)) window.reset();
        if (window) window->show();
    }
    Window xid() const { return window->native_window(); }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) window->tick();
    }
};

// Synthetic input from a separate connection, as from a keyboard and mouse.
class Typist {
public:
    // A separate connection makes XTest events arrive like device input, independent of the host's
    // and the plug-in's connections. Motion coordinates are root coordinates, which match host
    // coordinates because FakeHost sits at (0, 0).
    Typist() : display_(XOpenDisplay(nullptr)) {}
    ~Typist() { XCloseDisplay(display_); }
    void click(int x, int y, unsigned button = 1) {
        XTestFakeMotionEvent(display_, 0, x, y, 0);
        XTestFakeButtonEvent(display_, button, True, 0);
        XTestFakeButtonEvent(display_, button, False, 0);
        XSync(display_, False);
    }
    void move(int x, int y) {
        XTestFakeMotionEvent(display_, 0, x, y, 0);
        XSync(display_, False);
    }
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, 0);
        XSync(display_, False);
    }
    // Server-side auto-repeat after 50 ms, every 20 ms.
    void fast_repeat() {
        XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, 50, 20);
        XSync(display_, False);
    }
    void normal_repeat() {
        // Restores a 660 ms delay and a 40 ms interval. The rate applies to the whole server, so
        // it is shared by later tests on the same Xvfb.
        XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, 660, 40);
        XSync(display_, False);
    }
    // Gives an unused key code the symbols `syms` (plain, shifted); 0 when none is free.
    KeyCode map_spare_key(std::vector<KeySym> syms) {
        int min = 0, max = 0;
        XDisplayKeycodes(display_, &min, &max);
        for (int code = max; code >= min; --code) {
            if (XkbKeycodeToKeysym(display_, static_cast<KeyCode>(code), 0, 0) != NoSymbol) continue;
            XChangeKeyboardMapping(display_, code, static_cast<int>(syms.size()), syms.data(), 1);
            XSync(display_, False);
            return static_cast<KeyCode>(code);
        }
        return 0;
    }
    void type_code(KeyCode code) {
        XTestFakeKeyEvent(display_, code, True, 0);
        XTestFakeKeyEvent(display_, code, False, 0);
        XSync(display_, False);
    }
    void type(KeySym sym) {
        key(sym, true);
        key(sym, false);
    }

private:
    Display* display_;
};

// Capture is global state shared by every window, so each test in this fixture switches it off
// afterwards.
class KeyCapture : public ::testing::Test {
protected:
    void TearDown() override { set_key_capture(false); }
};

TEST_F(KeyCapture, AClickGivesTheFocusAndCountsEvenWithinOneTick) {
    test::FakeHost host;
    Plugin p(host.window());
    ASSERT_TRUE(p.window);
    p.ticks(2);
    host.grab_focus();
    Typist t;
    t.click(20, 20);  // press and release before the next tick
    p.ticks(3);
    EXPECT_EQ(host.focus(), p.xid());  // capture is off: a click still takes the focus
    // Two frames before the click and three after it give five entries. Only the last three belong
    // to the click.
    ASSERT_GE(p.seen.left_down.size(), 4u);
    const std::vector<bool> tail(p.seen.left_down.end() - 3, p.seen.left_down.end());
    // Press in the first frame after the click, release in the next, and nothing in the third.
    EXPECT_EQ(tail, (std::vector<bool>{true, false, false}));
    // Ctrl pressed while the host had the focus: the click's own state shows it.
    host.grab_focus();
    t.move(800, 100);  // over the host: keys go to the host, not to a window under the pointer
    t.key(XK_Control_L, true);
    t.click(20, 20);
    t.key(XK_Control_L, false);
    // Cleared so that index 0 is the first frame after this Ctrl+click.
    p.seen.ctrl_down.clear();
    p.seen.left_down.clear();
    p.ticks(3);
    ASSERT_EQ(p.seen.left_down.size(), 3u);
    EXPECT_TRUE(p.seen.left_down[0]);
    EXPECT_TRUE(p.seen.ctrl_down[0]);  // Ctrl+click
    // Ctrl was released right after the click, so by the third frame the modifier state no longer
    // shows it.
    EXPECT_FALSE(p.seen.ctrl_down[2]);
    t.click(20, 20, 4);  // wheel up
    t.click(20, 20, 5);
    t.click(20, 20, 4);
    p.ticks(1);
    // Buttons 4 and 5 are the X wheel buttons. The test expects up, down, up to net one step of
    // +1.
    EXPECT_EQ(p.seen.wheel_y, 1.0f);
}

TEST_F(KeyCapture, EachKeyReachesTheFieldOnce) {
    test::FakeHost host;
    Plugin p(host.window());
    ASSERT_TRUE(p.window);
    Typist t;
    t.click(10, 10);
    p.ticks(2);
    ASSERT_EQ(host.focus(), p.xid());
    set_key_capture(true);
    // a, b, c, Shift, Shift+d and Return make 6 presses. Shift and Return add no text, so the text
    // is "abcD".
    for (const KeySym k : {XK_a, XK_b, XK_c}) t.type(k);
    t.key(XK_Shift_L, true);
    t.type(XK_d);
    t.key(XK_Shift_L, false);
    t.type(XK_Return);  // a named key, no text
    p.ticks(3);
    EXPECT_EQ(p.seen.text, "abcD");
    int presses = 0;
    for (const KeyChange& k : p.seen.keys) presses += k.down ? 1 : 0;
    EXPECT_EQ(presses, 6);
    // The host window selects key events, so a count of zero means no key reached it while capture
    // was on.
    EXPECT_EQ(host.drain_host_keys(), 0);
    const auto d = std::find_if(p.seen.keys.begin(), p.seen.keys.end(),
                                [](const KeyChange& k) { return k.keysym == XK_d && k.down; });
    ASSERT_NE(d, p.seen.keys.end());
    EXPECT_TRUE(d->modifiers.shift);
    EXPECT_FALSE(d->repeat);
}

TEST_F(KeyCapture, SlovakLettersArriveAsUtf8Text) {
    test::FakeHost host;
    Plugin p(host.window());
    ASSERT_TRUE(p.window);
    Typist t;
    // Puts š and Š on a free key code, so the test does not depend on the server's keymap
    // containing them.
    const KeyCode spare = t.map_spare_key({XK_scaron, XK_Scaron});
    ASSERT_NE(spare, 0);
    t.click(10, 10);
    p.ticks(2);
    set_key_capture(true);
    t.type_code(spare);
    t.key(XK_Shift_L, true);
    t.type_code(spare);
    t.key(XK_Shift_L, false);
    p.ticks(2);
    EXPECT_EQ(p.seen.text, "šŠ");
}

// With a 50 ms delay and a 20 ms interval, holding x across 20 sleeps of 15 ms lasts about 300 ms,
// enough for several repeats. The test asks for only 3 presses.
TEST_F(KeyCapture, AutoRepeatArrivesAsRepeatedPressesWithoutReleases) {
    test::FakeHost host;
    Plugin p(host.window());
    ASSERT_TRUE(p.window);
    Typist t;
    t.fast_repeat();
    t.click(10, 10);
    p.ticks(2);
    t.key(XK_x, true);
    for (int i = 0; i < 20; ++i) {
        usleep(15'000);
        p.ticks(1);
    }
    t.key(XK_x, false);
    p.ticks(2);
    // Restored before any ASSERT, so a failed assertion cannot leave the fast rate set for later
    // tests on this server.
    t.normal_repeat();
    std::vector<bool> repeats;
    int releases = 0;
    for (const KeyChange& k : p.seen.keys) {
        if (k.keysym != XK_x) continue;
        if (k.down) {
            // A release recorded before a later press would mean the repeat came through as
            // release and press pairs.
            EXPECT_EQ(releases, 0) << "a release between repeats";
            repeats.push_back(k.repeat);
        } else {
            ++releases;
        }
    }
    ASSERT_GE(repeats.size(), 3u);
    EXPECT_FALSE(repeats.front());
    for (std::size_t i = 1; i < repeats.size(); ++i) EXPECT_TRUE(repeats[i]);
    EXPECT_EQ(releases, 1);
    // Each press, first and repeated, adds one "x" to the text.
    EXPECT_EQ(p.seen.text, std::string(repeats.size(), 'x'));
}

// The host takes the focus back whenever the plug-in window has it.
int fight_for_focus(test::FakeHost& host, Plugin& p, int rounds) {
    // Counts how many times the plug-in window took the focus back during these rounds. The
    // counter is unsigned and only compared as a difference.
    const std::uint32_t before = p.window->focus_retakes();
    for (int i = 0; i < rounds; ++i) {
        // The host grabs the focus back only when it has lost it. The tick that follows gives the
        // plug-in window its chance to retake.
        if (host.focus() != host.window()) host.grab_focus();
        p.ticks(1);
    }
    return static_cast<int>(p.window->focus_retakes() - before);
}

TEST_F(KeyCapture, AFocusGrabbingHostWinsAfter32RetakesAndAKeyRefills) {
    test::FakeHost host;
    Plugin p(host.window());
    ASSERT_TRUE(p.window);
    Typist t;
    t.click(10, 10);
    p.ticks(2);
    set_key_capture(true);
    EXPECT_EQ(capture::retake_budget(), RETAKE_BUDGET);
    // Capture starts with a full budget. The window retakes the focus 32 times, then gives up, and
    // the budget reaches 0.
    EXPECT_EQ(fight_for_focus(host, p, 200), 32);
    EXPECT_EQ(host.focus(), host.window());
    EXPECT_EQ(capture::retake_budget(), 0u);

    // A click and a typed key refill the budget. Only "k" was typed, so the text holds just that.
    t.click(10, 10);  // the user clicks back in and types
    t.type(XK_k);
    p.ticks(2);
    EXPECT_EQ(capture::retake_budget(), RETAKE_BUDGET);
    EXPECT_EQ(fight_for_focus(host, p, 200), 32);
    EXPECT_EQ(p.seen.text, "k");
}

TEST_F(KeyCapture, NoRetakeWithCaptureOff) {
    test::FakeHost host;
    Plugin p(host.window());
    ASSERT_TRUE(p.window);
    Typist t;
    t.click(10, 10);
    p.ticks(2);
    // With capture off, the window never takes the focus back, so the host keeps it.
    EXPECT_EQ(fight_for_focus(host, p, 20), 0);
    EXPECT_EQ(host.focus(), host.window());
}

TEST_F(KeyCapture, FocusMovedToAnotherPluginWindowStaysThere) {
    test::FakeHost host(800, 200);
    Plugin a(host.window());
    Plugin b(host.window());
    ASSERT_TRUE(a.window && b.window);
    // Moves b 400 pixels right, so a click at x = 410 lands in b and one at x = 10 lands in a.
    XMoveWindow(host.display(), b.xid(), 400, 0);
    XSync(host.display(), False);
    Typist t;
    t.click(10, 10);
    a.ticks(2);
    b.ticks(2);
    ASSERT_EQ(host.focus(), a.xid());
    set_key_capture(true);  // a's text field wants the keyboard
    t.click(410, 10);       // the user clicks into the second editor
    for (int i = 0; i < 10; ++i) {
        a.ticks(1);
        b.ticks(1);
    }
    EXPECT_EQ(host.focus(), b.xid());
    // Focus moving to another plug-in window does not count as loss to the host, so a takes
    // nothing back and the budget stays full.
    EXPECT_EQ(a.window->focus_retakes(), 0u);
    EXPECT_EQ(capture::retake_budget(), RETAKE_BUDGET);
}

TEST_F(KeyCapture, ClosingOneOfTwoWindowsSwitchesCaptureOffForBoth) {
    test::FakeHost host(800, 200);
    auto a = std::make_unique<Plugin>(host.window());
    Plugin b(host.window());
    ASSERT_TRUE(a->window && b.window);
    EXPECT_TRUE(capture::is_plugin_window(a->xid()));
    // The id is saved because a's Plugin is destroyed below.
    const Window a_id = a->xid();
    Typist t;
    t.click(10, 10);
    b.ticks(1);
    set_key_capture(true);
    // Destroying one window switches capture off for all windows and unregisters only that
    // window's id.
    a.reset();
    EXPECT_FALSE(key_capture());
    EXPECT_FALSE(capture::is_plugin_window(a_id));
    EXPECT_TRUE(capture::is_plugin_window(b.xid()));
    set_key_capture(true);  // the other editor's next frame with a focused field
    EXPECT_TRUE(key_capture());
}

// take_retake reports false once the budget is empty and never takes it below 0.
// set_key_capture(true) refills the budget only when it switches capture from off to on. This test
// is outside the fixture, so it switches capture off itself at the end.
TEST(RetakeBudget, NeverGoesBelowZeroAndSwitchingOnRefills) {
    set_key_capture(true);
    int taken = 0;
    while (capture::take_retake()) ++taken;
    EXPECT_EQ(taken, 32);
    EXPECT_FALSE(capture::take_retake());
    EXPECT_EQ(capture::retake_budget(), 0u);
    set_key_capture(true);  // already on: no refill
    EXPECT_EQ(capture::retake_budget(), 0u);
    set_key_capture(false);
    set_key_capture(true);
    EXPECT_EQ(capture::retake_budget(), RETAKE_BUDGET);
    set_key_capture(false);
}

}  // namespace
}  // namespace wsh
