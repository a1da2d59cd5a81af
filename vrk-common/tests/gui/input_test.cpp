// Frame glue: one button change per frame, time steps and sizes the toolkit would stop on, and no
// settings file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include <imgui.h>

#include "gui_test_support.hpp"

namespace vrk::gui {
namespace {

// Builds a button event; fields not set keep their defaults.
InputEvent button(bool down, int b = 0) {
    InputEvent e;
    e.kind = InputEvent::Kind::Button;
    e.button = b;
    e.down = down;
    return e;
}

InputEvent moved(float x, float y) {
    InputEvent e;
    e.kind = InputEvent::Kind::PointerMoved;
    e.x = x;
    e.y = y;
    return e;
}

TEST(FrameInput, OneChangePerButtonPerFrameAndTheRestWaits) {
    HeadlessBackend backend;
    testing::NoUrls urls;
    GuiContext context(backend, urls);
    // Move, press 0, move, release 0, press 1. begin_frame returns how many events it used. The
    // caller must pass the rest again on the next frame.
    const std::vector<InputEvent> events = {moved(5, 5), button(true), moved(9, 9), button(false), button(true, 1)};
    EXPECT_EQ(context.begin_frame({100, 100, 1, 0.015}, events), 2u);  // the move after the press waits
    EXPECT_TRUE(ImGui::GetIO().MouseDown[0]);
    EXPECT_EQ(ImGui::GetIO().MousePos.x, 5.0f);
    context.end_frame();
    // The first frame used two events, so the rest start at index 2. Release of 0 and press of 1
    // touch different buttons and fit in one frame.
    const std::vector<InputEvent> rest(events.begin() + 2, events.end());
    EXPECT_EQ(context.begin_frame({100, 100, 1, 0.015}, rest), 3u);  // move, release of 0, press of 1
    EXPECT_EQ(ImGui::GetIO().MousePos.x, 9.0f);
    EXPECT_TRUE(ImGui::IsMouseReleased(0));
    EXPECT_TRUE(ImGui::IsMouseClicked(1));
    context.end_frame();
    // A press and release of one button in one tick take two frames.
    const std::vector<InputEvent> quick = {button(true, 2), button(false, 2)};
    EXPECT_EQ(context.begin_frame({100, 100, 1, 0.015}, quick), 1u);
    EXPECT_TRUE(ImGui::IsMouseClicked(2));
    context.end_frame();
    // Only the release is passed again, because the first frame used just the press.
    EXPECT_EQ(context.begin_frame({100, 100, 1, 0.015}, std::span(quick).subspan(1)), 1u);
    EXPECT_TRUE(ImGui::IsMouseReleased(2));
    context.end_frame();
}

// Two wheel events of 30 add up to 60 points for the frame. ImGui sees 1.5, i.e. 60 / 40, so one
// wheel unit stands for 40 points.
TEST(FrameInput, WheelIsKeptInPointsForTheFrame) {
    testing::HeadlessGui gui;
    InputEvent w;
    w.kind = InputEvent::Kind::Wheel;
    w.y = 30;
    gui.frame([&] {
        EXPECT_FLOAT_EQ(gui.context.scroll_y(), 60.0f);
        EXPECT_FLOAT_EQ(ImGui::GetIO().MouseWheel, 1.5f);
    }, {w, w});
    // The frame without wheel events reads 0, so scroll is not carried over between frames.
    gui.frame([&] { EXPECT_FLOAT_EQ(gui.context.scroll_y(), 0.0f); });
}

TEST(FrameInput, ZeroOrBrokenTimeStepsAndSizesDoNotStopTheToolkit) {
    HeadlessBackend backend;
    testing::NoUrls urls;
    GuiContext context(backend, urls);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { float w, h; double dt; };
    // Zero, negative, NaN and huge time steps and sizes, all with NaN in the third field. Each
    // case must yield a delta time of at least MIN_TIME_STEP and a non-negative size. A window is
    // then built and the frame ended, to show the toolkit carries on.
    const Case cases[] = {{100, 100, 0.0}, {0, 0, -1.0}, {-5, 1e9f, nan}, {std::numeric_limits<float>::quiet_NaN(), 65535, 1e9}};
    for (const Case& c : cases) {
        context.begin_frame({c.w, c.h, std::numeric_limits<float>::quiet_NaN(), c.dt}, {});
        EXPECT_GE(ImGui::GetIO().DeltaTime, static_cast<float>(MIN_TIME_STEP));
        EXPECT_GE(ImGui::GetIO().DisplaySize.x, 0.0f);
        ImGui::Begin("w");
        ImGui::TextUnformatted("x");
        ImGui::End();
        context.end_frame();
    }
}

// The current directory is moved to a fresh per-process temporary directory, so any settings file
// written relative to it would land there. The old directory is restored before the check, and the
// directory must still be empty after five frames with a named window.
TEST(FrameInput, WritesNoSettingsFile) {
    const auto old = std::filesystem::current_path();
    const auto dir = std::filesystem::temp_directory_path() / ("gui-ini-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    {
        testing::HeadlessGui gui;
        for (int i = 0; i < 5; ++i) gui.frame([] {
            ImGui::Begin("a window that would be remembered");
            ImGui::End();
        });
    }
    std::filesystem::current_path(old);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    std::filesystem::remove_all(dir);
}

// Each HeadlessGui owns its own ImGui context. a's frame must see only a's pointer, which fails if
// frames do not switch to their own context.
TEST(FrameInput, TwoContextsKeepTheirOwnState) {
    testing::HeadlessGui a, b;
    a.move(ImVec2(10, 10), [] {});
    b.move(ImVec2(70, 20), [] {});
    a.frame([] { EXPECT_FLOAT_EQ(ImGui::GetIO().MousePos.x, 10.0f); });
    b.frame([] { EXPECT_FLOAT_EQ(ImGui::GetIO().MousePos.x, 70.0f); });
    EXPECT_NE(a.context.imgui(), b.context.imgui());
}

// A text field's Ctrl+V and Ctrl+C reach the clipboard the context was given, not a private one.
TEST(FrameInput, TextFieldCopiesAndPastesThroughTheGivenClipboard) {
    testing::HeadlessGui gui;
    std::string system_clipboard = "šum";
    int pastes = 0;
    // The getter counts its calls so the test can show that the paste read the given clipboard
    // exactly once.
    gui.context.set_clipboard([&] { ++pastes; return system_clipboard; },
                              [&](std::string_view text) { system_clipboard = text; });
    char field[64] = "old";
    auto build = [&] { ImGui::InputText("##name", field, sizeof field); };
    auto key = [](ImGuiKey k, bool down) {
        InputEvent e;
        e.kind = InputEvent::Kind::Key;
        e.key = k;
        e.down = down;
        e.modifiers.ctrl = true;
        return e;
    };
    // Focusing selects "old" and the second frame lets the focus settle. Ctrl+V press and release
    // then go in separate frames, and the paste replaces the selection with "šum".
    gui.frame([&] { ImGui::SetKeyboardFocusHere(); build(); });  // focus selects the whole text
    gui.frame(build);
    gui.frame(build, {key(ImGuiKey_V, true)});
    gui.frame(build, {key(ImGuiKey_V, false)});
    EXPECT_STREQ(field, "šum");
    EXPECT_EQ(pastes, 1);
    // The clipboard is overwritten first, so reading "šum" at the end proves that Ctrl+C wrote the
    // field's text back. Ctrl+A selects all. Releasing A and pressing C share a frame because they
    // are different keys.
    system_clipboard = "other";
    gui.frame(build, {key(ImGuiKey_A, true)});
    gui.frame(build, {key(ImGuiKey_A, false), key(ImGuiKey_C, true)});
    gui.frame(build, {key(ImGuiKey_C, false)});
    EXPECT_EQ(system_clipboard, "šum");
}

}  // namespace
}  // namespace vrk::gui
