// The X11 plug-in window under a private Xvfb: embedding, GL 3.2 core, frames, sizes, bad input.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
// X11 headers after GoogleTest: they define macros such as None.
#include <X11/extensions/XTest.h>

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_host.hpp"
#include "window-shell/shell_window.hpp"
#include "xvfb_environment.hpp"

namespace wsh {
namespace {

struct Colour {
    float r, g, b;
};

// The returned callback sets the viewport to the frame size and clears it to `c`. If `frames` is
// given, it also counts calls, so that counter must outlive the window.
FrameCallback clear_to(Colour c, int* frames = nullptr) {
    return [c, frames](Frame& f) {
        glViewport(0, 0, static_cast<GLsizei>(f.size.width), static_cast<GLsizei>(f.size.height));
        glClearColor(c.r, c.g, c.b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        if (frames != nullptr) ++*frames;
    };
}

// Creates an x11 window that is not yet embedded. A failure is recorded as a test failure with the
// creation error and returns null.
std::unique_ptr<ShellWindow> open(FrameCallback cb, WindowSize size = {1315, 250}) {
    auto w = ShellWindow::create("x11", false, size, std::move(cb));
    EXPECT_TRUE(w) << (w ? "" : w.error());
    return w ? std::move(*w) : nullptr;
}

// Only "x11" with the second argument false is accepted. Creation with true, or with any other api
// name, fails even with an empty callback.
TEST(ShellWindow, OnlyEmbeddedX11IsSupported) {
    EXPECT_TRUE(is_api_supported("x11", false));
    EXPECT_FALSE(is_api_supported("x11", true));
    EXPECT_FALSE(is_api_supported("win32", false));
    EXPECT_FALSE(is_api_supported("wayland", false));
    EXPECT_FALSE(ShellWindow::create("x11", true, {100, 100}, {}));
    EXPECT_FALSE(ShellWindow::create("cocoa", false, {100, 100}, {}));
}

TEST(ShellWindow, NoDisplayFailsWithAMessage) {
    const std::string saved = std::getenv("DISPLAY");
    unsetenv("DISPLAY");
    auto w = ShellWindow::create("x11", false, {100, 100}, {});
    // DISPLAY is restored before the assertions, so a failing ASSERT cannot leave later tests
    // without the Xvfb display.
    setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), "X server nie je dostupný (DISPLAY)");
}

TEST(ShellWindow, ADriverWithoutGl32CoreFailsCreation) {
    // Mesa then offers at most OpenGL 3.1 (read when a connection opens its GL screen).
    setenv("MESA_GL_VERSION_OVERRIDE", "3.1", 1);
    auto w = ShellWindow::create("x11", false, {100, 100}, {});
    // Unset before the assertions, so later connections are not limited by the override when this
    // test fails.
    unsetenv("MESA_GL_VERSION_OVERRIDE");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), "GLX nevie vytvoriť kontext OpenGL 3.2 core");
}

TEST(ShellWindow, IsAChildOfTheHostWindowWithAGl32CoreContext) {
    test::FakeHost host;
    GLint major = 0, minor = 0, profile = 0;
    auto w = open([&](Frame& f) {
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
        clear_to({0.0f, 1.0f, 0.0f})(f);
    });
    ASSERT_TRUE(w);
    // The window has no X window until set_parent creates it as a child of the host.
    EXPECT_EQ(w->native_window(), 0u);
    ASSERT_TRUE(w->set_parent(host.window()));
    ASSERT_NE(w->native_window(), 0u);
    EXPECT_EQ(host.parent_of(w->native_window()), host.window());
    EXPECT_TRUE(w->show());
    w->tick();
    EXPECT_EQ(w->frames(), 1u);
    // The version is folded into one number: for example, 4.5 becomes 45 and 3.2 becomes 32.
    EXPECT_GE(major * 10 + minor, 32);
    EXPECT_NE(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0);
    // The frame cleared to green, and reading (5, 5) of the child shows 0x00FF00.
    EXPECT_EQ(host.pixel(w->native_window(), 5, 5), 0x00FF00u);
    unsigned width = 0, height = 0;
    host.geometry(w->native_window(), width, height);
    EXPECT_EQ(width, 1315u);
    EXPECT_EQ(height, 250u);
}

// A tick draws only while the window is shown: 0 frames before show, 20 after 20 ticks, none while
// hidden, and one more after showing again.
TEST(ShellWindow, EveryTickWhileShownDrawsOneFrame) {
    test::FakeHost host;
    int frames = 0;
    auto w = open(clear_to({0, 0, 1}, &frames));
    ASSERT_TRUE(w && w->set_parent(host.window()));
    w->tick();  // not shown yet
    EXPECT_EQ(frames, 0);
    w->show();
    for (int i = 0; i < 20; ++i) w->tick();
    EXPECT_EQ(frames, 20);
    w->hide();
    for (int i = 0; i < 5; ++i) w->tick();
    EXPECT_EQ(frames, 20);
    w->show();
    w->tick();
    EXPECT_EQ(frames, 21);
    EXPECT_EQ(w->frames(), 21u);
}

TEST(ShellWindow, AFrameThatThrowsDoesNotReachTheHost) {
    test::FakeHost host;
    int calls = 0;
    auto w = open([&](Frame&) {
        if (++calls == 2) throw std::runtime_error("frame");
    });
    ASSERT_TRUE(w && w->set_parent(host.window()));
    w->show();
    for (int i = 0; i < 3; ++i) w->tick();
    EXPECT_EQ(calls, 3);
    // The frame that threw is still counted in frames(), and it is also counted once in
    // failed_frames().
    EXPECT_EQ(w->frames(), 3u);
    EXPECT_EQ(w->failed_frames(), 1u);
}

TEST(ShellWindow, FramesCarryAPositiveTimeStep) {
    test::FakeHost host;
    std::vector<double> steps;
    auto w = open([&](Frame& f) { steps.push_back(f.delta_seconds); });
    ASSERT_TRUE(w && w->set_parent(host.window()));
    w->show();
    w->tick();  // two ticks at once: the step stays positive
    w->tick();
    usleep(20'000);
    w->tick();
    ASSERT_EQ(steps.size(), 3u);
    // The first frame gets the nominal step FRAME_INTERVAL_MS / 1000 instead of a measured one.
    EXPECT_DOUBLE_EQ(steps[0], FRAME_INTERVAL_MS / 1000.0);
    // Even two back-to-back ticks give a step of at least a microsecond, never zero.
    EXPECT_GE(steps[1], 1e-6);
    EXPECT_GE(steps[2], 0.02);
}

TEST(ShellWindow, ABadParentFailsAndTheWindowStaysUsable) {
    test::FakeHost host;
    auto w = open(clear_to({1, 0, 0}));
    ASSERT_TRUE(w);
    // The window id of a host whose window is destroyed when the lambda returns.
    const Window gone = [&] {
        test::FakeHost other;
        return other.window();
    }();  // destroyed with its host
    // 0, an arbitrary unused id and the destroyed window must each fail with the same message. A
    // valid parent afterwards must still work and draw red.
    for (const unsigned long bad : {0ul, 0x7FFFFFul, static_cast<unsigned long>(gone)}) {
        const auto r = w->set_parent(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), "rodičovské okno neexistuje");
    }
    ASSERT_TRUE(w->set_parent(host.window()));
    w->show();
    w->tick();
    EXPECT_EQ(w->frames(), 1u);
    EXPECT_EQ(host.pixel(w->native_window(), 1, 1), 0xFF0000u);
}

TEST(ShellWindow, SetParentTwiceMovesTheWindowAndABadSecondParentKeepsTheFirst) {
    test::FakeHost first;
    test::FakeHost second(400, 300, 50, 400);
    auto w = open(clear_to({1, 1, 0}), {200, 100});
    ASSERT_TRUE(w && w->set_parent(first.window()));
    const Window child = w->native_window();
    // Setting the same parent again succeeds and leaves the child where it is.
    ASSERT_TRUE(w->set_parent(first.window()));  // same parent again
    EXPECT_EQ(first.parent_of(child), first.window());
    ASSERT_TRUE(w->set_parent(second.window()));
    // Reparenting moves the existing child, so its id stays the same.
    EXPECT_EQ(w->native_window(), child);
    EXPECT_EQ(first.parent_of(child), second.window());
    EXPECT_FALSE(w->set_parent(0x7FFFFF));
    // A failed reparent leaves the child under the second host.
    EXPECT_EQ(first.parent_of(child), second.window());
    w->show();
    w->tick();
    EXPECT_EQ(second.pixel(child, 3, 3), 0xFFFF00u);
}

// A zero initial size is raised to {1, 1}. set_size refuses sizes outside the limits, while
// adjust_size clamps each side into 1 to MAX_SIDE. A size of 1052 by 206 is within range and stays
// as it is.
TEST(ShellWindow, SizesOutsideTheLimitsAreRefusedAndAdjusted) {
    test::FakeHost host;
    auto w = open(clear_to({0, 1, 1}), {0, 0});
    ASSERT_TRUE(w);
    EXPECT_EQ(w->size(), (WindowSize{1, 1}));  // a zero initial size is raised to the minimum
    ASSERT_TRUE(w->set_parent(host.window()));
    EXPECT_FALSE(w->set_size({0, 0}));
    EXPECT_FALSE(w->set_size({65535, 65535}));
    EXPECT_FALSE(w->set_size({640, 0}));
    EXPECT_EQ(adjust_size({0, 0}), (WindowSize{1, 1}));
    EXPECT_EQ(adjust_size({65535, 65535}), (WindowSize{MAX_SIDE, MAX_SIDE}));
    EXPECT_EQ(adjust_size({1052, 206}), (WindowSize{1052, 206}));
    ASSERT_TRUE(w->set_size({1052, 206}));
    w->show();
    w->tick();
    unsigned width = 0, height = 0;
    host.geometry(w->native_window(), width, height);
    EXPECT_EQ(width, 1052u);
    EXPECT_EQ(height, 206u);
    EXPECT_EQ(w->size(), (WindowSize{1052, 206}));
    // (1051, 205) is the bottom-right pixel, so the cleared viewport covers the whole new size.
    EXPECT_EQ(host.pixel(w->native_window(), 1051, 205), 0x00FFFFu);
}

TEST(ShellWindow, TwoInstancesInterleaveIndependently) {
    test::FakeHost host_a;
    test::FakeHost host_b(600, 200, 0, 500);
    int frames_a = 0, frames_b = 0;
    auto a = open(clear_to({1, 0, 0}, &frames_a), {300, 100});
    auto b = open(clear_to({0, 0, 1}, &frames_b), {300, 100});
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->set_parent(host_a.window()));
    ASSERT_TRUE(b->set_parent(host_b.window()));
    a->show();
    b->show();
    // a ticks 10 times, and b ticks only for even i: 0, 2, 4, 6 and 8, which is 5 frames.
    for (int i = 0; i < 10; ++i) {
        a->tick();
        if (i % 2 == 0) b->tick();
    }
    EXPECT_EQ(frames_a, 10);
    EXPECT_EQ(frames_b, 5);
    EXPECT_EQ(host_a.pixel(a->native_window(), 10, 10), 0xFF0000u);
    EXPECT_EQ(host_b.pixel(b->native_window(), 10, 10), 0x0000FFu);
    a.reset();  // closing one leaves the other drawing
    b->tick();
    EXPECT_EQ(frames_b, 6);
    EXPECT_EQ(host_b.pixel(b->native_window(), 10, 10), 0x0000FFu);
}

// Destroying the host window also destroys the child window. The next tick marks the window
// broken, later ticks draw nothing, so frames stays 1, and set_size still reports success.
TEST(ShellWindow, AHostThatDestroysItsWindowFirstDoesNotEndTheProgram) {
    int frames = 0;
    std::unique_ptr<ShellWindow> w;
    {
        test::FakeHost host;
        w = open(clear_to({1, 1, 1}, &frames));
        ASSERT_TRUE(w && w->set_parent(host.window()));
        w->show();
        w->tick();
        host.destroy_window();  // takes our child window with it
    }
    w->tick();
    EXPECT_TRUE(w->broken());
    w->tick();
    EXPECT_EQ(frames, 1);
    EXPECT_TRUE(w->set_size({100, 100}));
    w.reset();  // destroying the vanished window is harmless
}

// Button 1 is pressed in a at (10, 10) and dragged to (200, 50). a is then destroyed while the
// button is held, and the release happens elsewhere. b must still draw its next frame and stay
// unbroken.
TEST(ShellWindow, DestroyedMidDragLeavesTheOtherWindowWorking) {
    test::FakeHost host(800, 200);
    int frames_b = 0;
    auto a = open(clear_to({1, 0, 0}), {300, 100});
    auto b = open(clear_to({0, 1, 0}, &frames_b), {300, 100});
    ASSERT_TRUE(a && b && a->set_parent(host.window()) && b->set_parent(host.window()));
    a->show();
    b->show();
    a->tick();
    Display* d = host.display();
    XTestFakeMotionEvent(d, 0, 10, 10, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeMotionEvent(d, 0, 200, 50, 0);
    XSync(d, False);
    a->tick();
    a.reset();  // closed while the button is held
    XTestFakeMotionEvent(d, 0, 250, 60, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XSync(d, False);
    b->tick();
    EXPECT_EQ(frames_b, 1);
    EXPECT_FALSE(b->broken());
}

}  // namespace
}  // namespace wsh
