// About window: when it is drawn, where, what closes it and what does not, the link, the fade-in.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui_test_support.hpp"
#include "vrk-common/gui/about_window.hpp"
#include "vrk-common/gui/fonts.hpp"

namespace vrk::gui {
namespace {

using testing::HeadlessGui;

// Passed to about_window as the heading and also used as input to the upper-casing test below.
constexpr const char* HEADING = "Third-octave graphic equalizer, 29 bands";
constexpr const char* DESCRIPTION = "Twenty-nine band filters on the ISO third-octave centres from 31.5 Hz to 20 kHz.";

// HeadlessGui has already run one frame that installed the fonts. open is handed by reference to
// about_window, so tests see the window close it.
struct AboutRig {
    HeadlessGui gui;
    bool open = true;
    std::function<void()> build() {
        // The lambda captures this, so every frame reads the current value of open, including
        // changes a test makes between frames.
        return [this] { about_window(gui.context, open, "VRK-H47", "1.6.1", HEADING, DESCRIPTION); };
    }
    // The window as the toolkit recorded it in the last frame it was drawn.
    ImGuiWindow* window() { return ImGui::FindWindowByName("kuv-about"); }
    // The toolkit keeps a window's record after it stops being drawn; Active is true only if the
    // window was begun in the last frame.
    bool drawn_last_frame() {
        ImGuiWindow* w = window();
        return w != nullptr && w->Active;
    }
    // Dereferences the window without a null check, so call it only after the window has been
    // drawn at least once.
    ImRect rect() {
        ImGuiWindow* w = window();
        return ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
    }
    // The bounding box of the about window's vertices drawn in `colour`, below `min_y`.
    ImRect vertices_of(ImU32 colour, float min_y = -1e9f) {
        // The box starts inverted (Min above Max), so if no vertex matches, Min.x stays greater
        // than Max.x. The tests check for this before clicking.
        ImRect box(ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f));
        ImDrawList* dl = window()->DrawList;
        for (const ImDrawVert& v : dl->VtxBuffer)
            if (v.col == colour && v.pos.y > min_y) box.Add(v.pos);
        return box;
    }
};

// With open false the window is never created, and a click cannot set open to true.
TEST(AboutWindow, ClosedDrawsNothingAndIgnoresClicks) {
    AboutRig rig;
    rig.open = false;
    rig.gui.click(ImVec2(10, 10), rig.build());
    EXPECT_FALSE(rig.open);
    EXPECT_EQ(rig.window(), nullptr);
}

// Builds the context by hand so that the fonts are installed in the same frame as the first call.
// That frame draws nothing and asks for a repaint; the next one draws the window.
TEST(AboutWindow, WaitsOneFrameForTheFonts) {
    HeadlessBackend backend;
    testing::NoUrls urls;
    GuiContext context(backend, urls);
    bool open = true;
    context.begin_frame({1315, 250, 1, 0.015}, {});
    install_fonts(context);
    about_window(context, open, "VRK-H47", "1.6.1", HEADING, DESCRIPTION);
    EXPECT_EQ(ImGui::FindWindowByName("kuv-about"), nullptr);
    EXPECT_TRUE(context.repaint_after().has_value());
    context.end_frame();
    context.begin_frame({1315, 250, 1, 0.015}, {});
    about_window(context, open, "VRK-H47", "1.6.1", HEADING, DESCRIPTION);
    EXPECT_NE(ImGui::FindWindowByName("kuv-about"), nullptr);
    EXPECT_TRUE(open);
    context.end_frame();
}

TEST(AboutWindow, CornerSitsAtTheTopCentreOfTheDefaultWindow) {
    AboutRig rig;
    rig.gui.frame(rig.build());
    rig.gui.frame(rig.build());
    // The expected corners fit (width − 540)/2 with a floor of 0: (1315 − 540)/2 = 387.5, (300 −
    // 540)/2 < 0 gives 0, and (1000 − 540)/2 = 230 after the resize.
    EXPECT_FLOAT_EQ(about_corner(ImVec2(1315, 250)).x, 387.5f);
    EXPECT_FLOAT_EQ(about_corner(ImVec2(1315, 250)).y, 6.0f);
    EXPECT_FLOAT_EQ(about_corner(ImVec2(300, 250)).x, 0.0f);
    // The toolkit snaps the window to whole points.
    EXPECT_FLOAT_EQ(rig.window()->Pos.x, 387.0f);
    EXPECT_FLOAT_EQ(rig.window()->Pos.y, 6.0f);
    // Content 540 points wide plus the frame's margins.
    EXPECT_NEAR(rig.window()->Size.x, 540.0f + 2 * ImGui::GetStyle().WindowPadding.x, 1.0f);
    rig.gui.input.width = 1000;  // follows the centre when the editor is resized
    rig.gui.frame(rig.build());
    EXPECT_FLOAT_EQ(rig.window()->Pos.x, 230.0f);
}

TEST(AboutWindow, ClicksInsideKeepItOpen) {
    AboutRig rig;
    rig.gui.frame(rig.build());
    const ImRect r = rig.rect();
    // Tries the point one past the top-left corner, the bottom-right corner itself and the centre,
    // each with buttons 0, 1 and 2.
    for (const ImVec2 at : {ImVec2(r.Min.x + 1, r.Min.y + 1), ImVec2(r.Max.x, r.Max.y), r.GetCenter()}) {
        for (int button = 0; button < 3; ++button) {
            rig.gui.click(at, rig.build(), button);
            EXPECT_TRUE(rig.open) << at.x << "," << at.y << " button " << button;
        }
    }
}

// Uses a fresh rig per button so each round starts open. The press alone leaves the window open;
// the release closes it, yet the window is still drawn in that frame and is gone the frame after.
TEST(AboutWindow, ClickOutsideWithAnyButtonClosesButDrawsThatFrame) {
    for (int button = 0; button < 3; ++button) {
        AboutRig rig;
        rig.gui.frame(rig.build());
        const ImVec2 outside(rig.rect().Min.x - 5, rig.rect().Max.y + 5);
        rig.gui.move(outside, rig.build());
        rig.gui.press(outside, rig.build(), button);
        EXPECT_TRUE(rig.open);
        rig.gui.release(rig.build(), button);
        EXPECT_FALSE(rig.open) << "button " << button;
        EXPECT_TRUE(rig.drawn_last_frame());
        rig.gui.frame(rig.build());
        EXPECT_FALSE(rig.drawn_last_frame());
    }
}

TEST(AboutWindow, DragOutsideIsNoClick) {
    AboutRig rig;
    rig.gui.frame(rig.build());
    const ImVec2 outside(10, 200);
    rig.gui.move(outside, rig.build());
    rig.gui.press(outside, rig.build());
    // The pointer moves 50 points while the button is held, so the release does not count as a
    // click.
    rig.gui.move(ImVec2(60, 200), rig.build());
    rig.gui.release(rig.build());
    EXPECT_TRUE(rig.open);
}

TEST(AboutWindow, PressAndReleaseWithinOneTickStillCountsAsAClick) {
    AboutRig rig;
    rig.gui.frame(rig.build());
    std::vector<InputEvent> events(3);
    events[0].kind = InputEvent::Kind::PointerMoved;
    events[0].x = 5;
    events[0].y = 240;
    events[1].kind = InputEvent::Kind::Button;
    events[1].down = true;
    events[2].kind = InputEvent::Kind::Button;
    events[2].down = false;
    // All three events arrive in one frame. begin_frame takes the move and the press and leaves
    // the release in leftover, and (5, 240) lies outside the window, so the next frame closes it.
    rig.gui.frame(rig.build(), events);
    EXPECT_TRUE(rig.open);
    EXPECT_EQ(rig.gui.leftover.size(), 1u);  // the release waits for the next frame
    rig.gui.frame(rig.build());
    EXPECT_FALSE(rig.open);
}

TEST(AboutWindow, LinkOpensTheExactAddressAndKeepsTheWindow) {
    AboutRig rig;
    // Twenty frames pass before the colours are checked, so the window has reached full alpha and
    // its colours match IM_COL32 values with alpha 255.
    for (int i = 0; i < 20; ++i) rig.gui.frame(rig.build());  // past the fade-in
    const ImRect r = rig.rect();
    // The link is the one text in the link colour below the brand row.
    const ImRect link = rig.vertices_of(IM_COL32(201, 164, 80, 255), r.Min.y + 60);
    ASSERT_LT(link.Min.x, link.Max.x);
    rig.gui.click(link.GetCenter(), rig.build());
    EXPECT_TRUE(rig.open);
    ASSERT_EQ(rig.gui.urls.opened.size(), 1u);
    EXPECT_EQ(rig.gui.urls.opened[0], "https://kuv.example/");
}

TEST(AboutWindow, CloseButtonCloses) {
    AboutRig rig;
    for (int i = 0; i < 20; ++i) rig.gui.frame(rig.build());
    const ImRect button = rig.vertices_of(ImGui::GetColorU32(ImGuiCol_Button));
    ASSERT_LT(button.Min.x, button.Max.x);
    EXPECT_GT(button.Min.x, rig.rect().GetCenter().x);  // right-aligned
    rig.gui.click(button.GetCenter(), rig.build());
    EXPECT_FALSE(rig.open);
}

TEST(AboutWindow, FadesInAgainAfterReopening) {
    AboutRig rig;
    // Finds the first vertex whose RGB matches (23, 25, 27) and returns its alpha, or 0 if none
    // does.
    const auto fill_alpha = [&] {
        for (const ImDrawVert& v : rig.window()->DrawList->VtxBuffer)
            if ((v.col & 0x00FFFFFFu) == (IM_COL32(23, 25, 27, 0) & 0x00FFFFFFu)) return (v.col >> 24) & 0xFFu;
        return 0u;
    };
    rig.gui.frame(rig.build());
    EXPECT_LT(fill_alpha(), 255u);
    for (int i = 0; i < 20; ++i) rig.gui.frame(rig.build());
    EXPECT_EQ(fill_alpha(), 255u);
    // One frame drawn closed is enough to restart the fade on reopening.
    rig.open = false;
    rig.gui.frame(rig.build());
    rig.open = true;
    rig.gui.frame(rig.build());
    EXPECT_LT(fill_alpha(), 255u);
}

TEST(AboutWindow, HeadingIsUpperCased) {
    EXPECT_EQ(to_upper_latin(HEADING), "THIRD-OCTAVE GRAPHIC EQUALIZER, 29 BANDS");
    // Letters with diacritics are upper-cased, while ß and × come back unchanged.
    EXPECT_EQ(to_upper_latin("ľščťžýáíéúäôňďĺŕ öüß ×"), "ĽŠČŤŽÝÁÍÉÚÄÔŇĎĹŔ ÖÜß ×");
    EXPECT_EQ(to_upper_latin("ALREADY"), "ALREADY");
}

}  // namespace
}  // namespace vrk::gui
