// The input queue: one change per button per frame, and what a frame carries.
#include <gtest/gtest.h>

#include "window-shell/input_queue.hpp"

namespace wsh {
namespace {

// The press and the release both arrive before one take_frame. The queue lets each button change
// at most once per frame, so the release, and everything pushed after it, waits for the next
// frame.
TEST(InputQueue, ClickWithinOneTickIsDownInOneFrameAndUpInTheNext) {
    InputQueue q;
    q.push(PointerMove{10, 20});
    q.push(ButtonChange{MouseButton::left, true});
    q.push(ButtonChange{MouseButton::left, false});
    q.push(PointerMove{30, 40});

    // The first frame ends at the release, so the pointer it sees is the move to (10, 20) pushed
    // before the press.
    const FrameInput first = q.take_frame();
    EXPECT_TRUE(first.button_down(MouseButton::left));
    ASSERT_TRUE(first.pointer);
    EXPECT_EQ(first.pointer->x, 10);  // the move after the release waits with it

    const FrameInput second = q.take_frame();
    EXPECT_FALSE(second.button_down(MouseButton::left));
    ASSERT_TRUE(second.pointer);
    EXPECT_EQ(second.pointer->x, 30);
    // Two frames consumed all four pushed events.
    EXPECT_EQ(q.pending(), 0u);
}

// The one-change limit applies per button, so three different buttons can all go down in the same
// frame, while a button that was never pushed reads as up.
TEST(InputQueue, DifferentButtonsChangeInTheSameFrame) {
    InputQueue q;
    q.push(ButtonChange{MouseButton::left, true});
    q.push(ButtonChange{MouseButton::right, true});
    q.push(ButtonChange{MouseButton::extra2, true});
    const FrameInput f = q.take_frame();
    EXPECT_TRUE(f.button_down(MouseButton::left));
    EXPECT_TRUE(f.button_down(MouseButton::right));
    EXPECT_TRUE(f.button_down(MouseButton::extra2));
    EXPECT_FALSE(f.button_down(MouseButton::middle));
}

TEST(InputQueue, DoubleClickTakesFourFrames) {
    InputQueue q;
    for (int i = 0; i < 2; ++i) {
        q.push(ButtonChange{MouseButton::left, true});
        q.push(ButtonChange{MouseButton::left, false});
    }
    // Four changes to one button need four frames: down, up, down, up. The fifth frame has nothing
    // pending and shows that the button stays up.
    const bool expected[] = {true, false, true, false, false};
    for (const bool down : expected) EXPECT_EQ(q.take_frame().button_down(MouseButton::left), down);
}

TEST(InputQueue, WheelAddsUpKeysAndTextKeepOrderAndStateCarriesOver) {
    InputQueue q;
    q.push(WheelTurn{0, 1});
    q.push(WheelTurn{0, 1});
    q.push(WheelTurn{-1, 0});
    q.push(KeyChange{.keysym = 'a', .keycode = 38, .down = true, .repeat = false, .modifiers = {}});
    q.push(TextInput{"a"});
    q.push(KeyChange{.keysym = 'a', .keycode = 38, .down = false, .repeat = false, .modifiers = {}});
    q.push(TextInput{"š"});
    q.push(FocusChange{true});
    q.push(Modifiers{.shift = true, .ctrl = false, .alt = false, .super = false});
    FrameInput f = q.take_frame();
    // Wheel amounts add up within a frame: y is 1 + 1 = 2 and x is -1. Keys keep their push order,
    // and text is concatenated in order, so "a" then "š" gives "aš".
    EXPECT_EQ(f.wheel_y, 2.0f);
    EXPECT_EQ(f.wheel_x, -1.0f);
    ASSERT_EQ(f.keys.size(), 2u);
    EXPECT_TRUE(f.keys[0].down);
    EXPECT_FALSE(f.keys[1].down);
    EXPECT_EQ(f.text, "aš");
    EXPECT_TRUE(f.focused);
    EXPECT_TRUE(f.modifiers.shift);

    f = q.take_frame();  // nothing new: state stays, per-frame amounts are zero
    EXPECT_EQ(f.wheel_y, 0.0f);
    EXPECT_TRUE(f.keys.empty());
    EXPECT_TRUE(f.text.empty());
    EXPECT_TRUE(f.focused);
    EXPECT_TRUE(f.modifiers.shift);
}

// A move sets the pointer position and a PointerLeave empties it, so the next frame has no
// pointer.
TEST(InputQueue, PointerLeaveClearsThePosition) {
    InputQueue q;
    q.push(PointerMove{1, 2});
    EXPECT_TRUE(q.take_frame().pointer);
    q.push(PointerLeave{});
    EXPECT_FALSE(q.take_frame().pointer);
}

// reset releases the held button. The following release then changes nothing, so it does not use
// up the frame's single change for that button, and the new press lands in the same frame.
TEST(InputQueue, ResetReleasesHeldButtonsAndAStrayReleaseIsIgnored) {
    InputQueue q;
    q.push(ButtonChange{MouseButton::left, true});
    EXPECT_TRUE(q.take_frame().button_down(MouseButton::left));
    q.reset();
    q.push(ButtonChange{MouseButton::left, false});  // the release of the press before the reset
    q.push(ButtonChange{MouseButton::left, true});
    const FrameInput f = q.take_frame();
    EXPECT_TRUE(f.button_down(MouseButton::left));  // the stray release used no frame
}

// The queue keeps exactly MAX_PENDING events and counts the 10 extra pushes as dropped instead of
// storing them.
TEST(InputQueue, ABurstBeyondTheLimitIsDroppedNotStored) {
    InputQueue q;
    for (std::size_t i = 0; i < InputQueue::MAX_PENDING + 10; ++i) q.push(PointerMove{1, 1});
    EXPECT_EQ(q.pending(), InputQueue::MAX_PENDING);
    EXPECT_EQ(q.dropped(), 10u);
}

}  // namespace
}  // namespace wsh
