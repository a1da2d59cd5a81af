// The whole editor on a headless GUI over the real parameter set: the right-click menu and its
// actions, the STEREO copy, drags cut off by window closes and tiny windows, and a fuzz run.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui_test_support.hpp"
#include "panel_rig.hpp"
#include "preset_fixture.hpp"
#include "vrk-h47-editor/editor.hpp"
#include "vrk-h47-editor/right_click_menu.hpp"
#include "host_log.hpp"

namespace vrk_h47::editor {
namespace {

using vrk::gui::InputEvent;
using vrk::gui::Modifiers;

// Owns one editor over the real parameters and a headless backend. The log records gestures and
// captures records every keyboard-capture callback value. Members are destroyed in reverse order,
// so the context goes before the backend it was built over.
struct EditorRig {
    vrk::test::TempStore store;
    std::shared_ptr<PluginParams> params = std::make_shared<PluginParams>();
    std::shared_ptr<ClipIndicators> clip = std::make_shared<ClipIndicators>();
    HostLog log{*params};
    std::vector<bool> captures;
    std::unique_ptr<Editor> editor;
    vrk::gui::HeadlessBackend backend;
    vrk::gui::testing::NoUrls urls;
    std::unique_ptr<vrk::gui::GuiContext> context;
    // A 1315 by 250 window at scale 1.0, with 0.015-second steps. Tests change width and height in
    // place.
    vrk::gui::FrameInput input{1315, 250, 1.0f, 0.015};
    // Events begin_frame did not take are replayed at the front of the next frame, so a press and
    // release batched together are not lost.
    std::vector<InputEvent> leftover;

    EditorRig() {
        editor = std::make_unique<Editor>(
            params, clip, [](vrk::gui::GuiContext&) { return vrk::panel::testing::layout_assets(); },
            [this](bool on) { captures.push_back(on); });
        open_window();
    }
    // Each open uses a fresh context, as when a host reopens the window.
    void open_window() {
        context = std::make_unique<vrk::gui::GuiContext>(backend, urls);
        editor->build();
        frame();
        frame();  // the fonts installed in the first frame are in effect
    }
    // The editor is told first, while the log and context still exist, so it can end a held
    // gesture. Leftover events are dropped so they do not reach the next window.
    void close_window() {
        editor->window_closed(log);
        context.reset();
        leftover.clear();
    }
    void frame(std::vector<InputEvent> events = {}) {
        std::vector<InputEvent> all = std::move(leftover);
        all.insert(all.end(), events.begin(), events.end());
        // begin_frame returns how many of the events it consumed; the rest are kept in leftover.
        const std::size_t taken = context->begin_frame(input, all);
        leftover.assign(all.begin() + static_cast<std::ptrdiff_t>(taken), all.end());
        editor->update(*context, log);
        context->end_frame();
    }
    static InputEvent moved(ImVec2 at, Modifiers m = {}) {
        InputEvent e;
        e.kind = InputEvent::Kind::PointerMoved;
        e.x = at.x;
        e.y = at.y;
        e.modifiers = m;
        return e;
    }
    static InputEvent button(int b, bool down, Modifiers m = {}) {
        InputEvent e;
        e.kind = InputEvent::Kind::Button;
        e.button = b;
        e.down = down;
        e.modifiers = m;
        return e;
    }
    // The move and the press go in separate frames, so the spot is hovered before the button goes
    // down.
    void click(ImVec2 at, int b = 0) {
        frame({moved(at)});
        frame({moved(at), button(b, true)});
        frame({button(b, false)});
    }
    // Converts panel units to screen points using the origin and unit from the last frame. At the
    // default unit, about 3.779, x 160 lands near 604.6 points.
    ImVec2 panel_point(float x, float y) const {
        const ImVec2 o = editor->last_origin();
        const float u = editor->last_unit();
        return ImVec2(o.x + u * x, o.y + u * y);
    }
    // A secondary click (button 1) at a spot on the panel that holds no control.
    void open_menu() { click(panel_point(160, 5), 1); }
    void click_entry(std::size_t section, std::size_t entry) {
        // Uses the rectangles from the last drawn menu; .at throws if the menu was not drawn.
        const ImRect r = editor->last_menu_entries().at(section).at(entry);
        click(r.GetCenter());
    }
    bool menu_open() { return editor->state().menu_anchor.has_value(); }
};

// Mirrors the section order of build_menu.
enum Section : std::size_t { SCALE, OVERSAMPLING, TRAFO, SATURATION, MODE, PANEL, KUV };

TEST(EditorFrame, DefaultWindowFitsThePanelBelowTheTopBar) {
    EditorRig rig;
    // The width limits the unit: 1315 points across 348 panel units.
    EXPECT_NEAR(rig.editor->last_unit(), 1315.0f / 348.0f, 1e-4);
    EXPECT_NEAR(rig.editor->last_origin().x, 0.0f, 1e-3);
    // At that unit the panel is 219.26 points tall, centred in the 220 points below the 30-point
    // top bar.
    EXPECT_NEAR(rig.editor->last_origin().y, 30.0f + (220.0f - 219.26f) / 2, 0.01);
    // 3.4 times 1315/348 gives the 12.85-point font.
    EXPECT_NEAR(menu_geometry({}, ImVec2(1315, 250), ImVec2(0, 0)).font_size, 12.85f, 0.01);
    const MenuGeometry tiny = menu_geometry(build_menu(*rig.params, 1315), ImVec2(100, 40), ImVec2(50, 20));
    EXPECT_EQ(tiny.font_size, 11.0f);
    EXPECT_EQ(tiny.corner.x, 2.0f);
    EXPECT_EQ(tiny.corner.y, 2.0f);
}

TEST(EditorMenu, OpensBetweenControlsButNotOnThem) {
    EditorRig rig;
    // This is the cap of the left band 15 fader, so a secondary click here goes to the control,
    // not the menu.
    rig.click(rig.panel_point(171.5f, 29.5f), 1);  // a fader's cap
    EXPECT_FALSE(rig.menu_open());
    rig.open_menu();
    ASSERT_TRUE(rig.menu_open());
    EXPECT_TRUE(rig.log.entries.empty());
    // A primary click outside the menu closes it at the end of that frame.
    rig.click(rig.panel_point(340, 55));
    EXPECT_FALSE(rig.menu_open());
}

TEST(EditorMenu, StereoCopiesTheLeftSideThenSwitches) {
    for (bool eq_differs : {false, true}) {
        EditorRig rig;
        if (eq_differs) rig.params->eq.right.eq_on.set_plain(0.0);
        rig.params->eq.left.bands[4].set_plain(3.0);
        rig.open_menu();
        rig.click_entry(MODE, 1);
        const std::vector<std::string> ids = rig.log.gesture_ids();
        // 29 band copies and r_level come first, then r_eq_on only when the sides differ, and mode
        // always comes last.
        ASSERT_EQ(ids.size(), eq_differs ? 32u : 31u);
        for (std::size_t k = 0; k < 29; ++k) EXPECT_EQ(ids[k], "r_band_" + std::to_string(k + 1));
        EXPECT_EQ(ids[29], "r_level");
        if (eq_differs) {
            EXPECT_EQ(ids[30], "r_eq_on");
        }
        EXPECT_EQ(ids.back(), "mode");
        // The copied left band 5 value reaches the right side.
        EXPECT_EQ(rig.params->eq.right.bands[4].value(), 3.0);
        EXPECT_EQ(rig.params->eq.stereo_mode(), StereoMode::Stereo);
        EXPECT_TRUE(rig.menu_open()) << "MODE keeps the menu open";
        EXPECT_TRUE(rig.log.well_formed());
        // Choosing LINK copies nothing.
        rig.log.entries.clear();
        rig.click_entry(MODE, 0);
        EXPECT_EQ(rig.log.gesture_ids(), std::vector<std::string>{"mode"});
    }
}

TEST(EditorMenu, UnchangedEntriesSendNothing) {
    EditorRig rig;
    rig.open_menu();
    rig.click_entry(TRAFO, 0);  // already OFF
    EXPECT_TRUE(rig.log.entries.empty());
    EXPECT_TRUE(rig.menu_open());
    rig.click_entry(TRAFO, 1);
    EXPECT_EQ(rig.log.gesture_ids(), std::vector<std::string>{"xfmr"});
    EXPECT_TRUE(rig.menu_open());
    rig.log.entries.clear();
    // Clicking the marked entry sends nothing, yet oversampling still closes the menu.
    rig.click_entry(OVERSAMPLING, rig.params->eq.os.index());  // the marked one
    EXPECT_TRUE(rig.log.entries.empty());
    EXPECT_FALSE(rig.menu_open());
    rig.open_menu();
    rig.click_entry(SATURATION, 4);
    EXPECT_EQ(rig.params->eq.saturation(), SaturationLevel::P18);
    rig.click_entry(OVERSAMPLING, 2);
    EXPECT_EQ(rig.params->eq.os.index(), 2u);
    EXPECT_FALSE(rig.menu_open());
    EXPECT_TRUE(rig.log.well_formed());
}

TEST(EditorMenu, ScaleRequestsTheTwoSizes) {
    EditorRig rig;
    rig.open_menu();
    rig.click_entry(SCALE, 0);
    EXPECT_EQ(rig.params->editor_state->width(), 1052u);
    EXPECT_EQ(rig.params->editor_state->height(), 206u);
    EXPECT_FALSE(rig.menu_open());
    rig.open_menu();
    rig.click_entry(SCALE, 1);
    EXPECT_EQ(rig.params->editor_state->width(), 1315u);
    EXPECT_EQ(rig.params->editor_state->height(), 250u);
    // Marking tolerates 1050 to 1054. At 1055 the difference is exactly 3, which fails the
    // less-than-3 test.
    for (std::uint32_t w : {1050u, 1052u, 1054u}) EXPECT_TRUE(build_menu(*rig.params, w)[SCALE].items[0].marked) << w;
    EXPECT_FALSE(build_menu(*rig.params, 1055u)[SCALE].items[0].marked);
}

TEST(EditorMenu, PanelEntriesAreInertInLinkAndSwitchTheSideInStereo) {
    EditorRig rig;
    rig.open_menu();
    rig.click_entry(PANEL, 1);
    EXPECT_FALSE(rig.params->panel_right->read());
    // The mode is set directly, without a gesture. The next frame redraws the menu with the PANEL
    // entries enabled.
    rig.params->eq.mode.set_plain(1.0);
    rig.frame();
    rig.click_entry(PANEL, 1);
    EXPECT_TRUE(rig.params->panel_right->read());
    EXPECT_TRUE(rig.menu_open());
    // Switching sides writes panel_right directly, so no gesture is logged.
    EXPECT_TRUE(rig.log.entries.empty());
}

TEST(EditorKeyboard, CaptureFollowsTheNameFieldAndGoesOffOnce) {
    EditorRig rig;
    rig.editor->state().browser.open_save_as();
    rig.frame();
    std::optional<ImVec2> field;
    // Moves the pointer along y = 15 until ImGui shows the text cursor, then aims 10 points
    // further right, inside the name field.
    for (float x = 20; x < 400 && !field; x += 4) {
        rig.frame({EditorRig::moved(ImVec2(x, 15))});
        if (ImGui::GetMouseCursor() == ImGuiMouseCursor_TextInput) field = ImVec2(x + 10, 15);
    }
    ASSERT_TRUE(field.has_value());
    EXPECT_TRUE(rig.captures.empty());
    rig.click(*field);
    rig.frame();
    ASSERT_FALSE(rig.captures.empty());
    EXPECT_TRUE(rig.captures.back());
    // Clicking away needs two more frames before capture reports off. The last check requires the
    // off value to arrive once, not again every frame.
    rig.click(rig.panel_point(160, 5));  // away from the field
    rig.frame();
    rig.frame();
    ASSERT_GE(rig.captures.size(), 2u);
    EXPECT_FALSE(rig.captures.back());
    const std::size_t n = rig.captures.size();
    rig.frame();
    EXPECT_EQ(rig.captures.size(), n) << "switched off once, not every frame";
}

TEST(EditorAbout, MenuAndLogoOpenAndTheLogoCloses) {
    EditorRig rig;
    rig.open_menu();
    rig.click_entry(KUV, 0);
    EXPECT_TRUE(rig.editor->state().about_open);
    EXPECT_FALSE(rig.menu_open());
    const vrk::panel::PanelRect g = vrk::panel::LEFT_LAYOUT.logo_rect;
    rig.click(rig.panel_point(g.x + 3, g.y + 3));
    EXPECT_FALSE(rig.editor->state().about_open);
}

// Starts a drag on the left band 15 fader and leaves it held.
void hold_a_drag(EditorRig& rig) {
    const ImVec2 cap = rig.panel_point(171.5f, 29.5f);
    rig.frame({EditorRig::moved(cap)});
    rig.frame({EditorRig::moved(cap), EditorRig::button(0, true)});
    // Moving 12 points down while held makes the fader a live drag.
    rig.frame({EditorRig::moved(ImVec2(cap.x, cap.y + 12))});
    ASSERT_FALSE(rig.editor->state().drag.idle());
}

TEST(EditorDrag, EndsWhenTheWindowClosesOrTheEditorGoes) {
    {
        EditorRig rig;
        hold_a_drag(rig);
        // The window closes mid-drag, and the release then arrives in a freshly opened window; the
        // log must stay well formed either way.
        rig.close_window();
        EXPECT_TRUE(rig.log.well_formed());
        rig.open_window();
        rig.frame({EditorRig::button(0, false)});
        EXPECT_TRUE(rig.log.well_formed());
    }
    {
        EditorRig rig;
        hold_a_drag(rig);
        // Destroying the editor mid-drag must leave the log well formed. The context is reset
        // afterwards, explicitly.
        rig.editor.reset();
        EXPECT_TRUE(rig.log.well_formed());
        rig.context.reset();
    }
}

TEST(EditorDrag, AnEmptyCentralAreaEndsTheDrag) {
    struct Case { float w, h; };
    // Sizes that leave no panel area: a height equal to the top bar, zero width, 1 by 1, and 0 by
    // 0.
    for (const Case c : {Case{1315, 30}, Case{0, 250}, Case{1, 1}, Case{0, 0}}) {
        EditorRig rig;
        hold_a_drag(rig);
        rig.input.width = c.w;
        rig.input.height = c.h;
        rig.frame();
        EXPECT_TRUE(rig.editor->state().drag.idle()) << c.w << "x" << c.h;
        rig.frame({EditorRig::button(0, false)});
        EXPECT_TRUE(rig.log.well_formed()) << c.w << "x" << c.h;
    }
}

TEST(EditorDrag, HostModeFlipMidDragEndsOnTheSameParameter) {
    EditorRig rig;
    rig.params->panel_right->write(true);
    hold_a_drag(rig);
    // With panel_right already true, stereo mode puts the right panel under the pointer. The drag
    // must still end on the left parameter it started on.
    rig.params->eq.mode.set_plain(1.0);  // the right panel appears under the pointer
    rig.frame({EditorRig::moved(rig.panel_point(171.5f, 35))});
    rig.frame({EditorRig::moved(rig.panel_point(171.5f, 38))});
    rig.frame({EditorRig::button(0, false)});
    EXPECT_TRUE(rig.log.well_formed());
    EXPECT_EQ(rig.log.entries.front().id, "l_band_15");
}

TEST(EditorFuzz, RandomInputWithHostFlipsAndWindowCloses) {
    const int frames = std::getenv("KUV_LONG_FUZZ") != nullptr ? 40000 : 3000;
    EditorRig rig;
    // A fixed seed makes every failure repeatable.
    std::mt19937 rng(1234);
    // Pointer positions reach 20 points past each edge of the default window.
    std::uniform_real_distribution<float> x(-20, 1340), y(-20, 270), unit(0, 1);
    for (int i = 0; i < frames; ++i) {
        std::vector<InputEvent> ev;
        const float r = unit(rng);
        Modifiers m{.shift = unit(rng) < 0.2f, .ctrl = unit(rng) < 0.1f};
        // Per frame: 40% move, 20% button (85% of them primary), 10% wheel, 3% mode flip, 2% panel
        // side, 1% extreme band 4 values, 0.5% close and reopen, 0.5% random resize, 1% restore
        // the default size, otherwise an empty frame.
        if (r < 0.4f) ev.push_back(EditorRig::moved(ImVec2(x(rng), y(rng)), m));
        else if (r < 0.6f) ev.push_back(EditorRig::button(unit(rng) < 0.85f ? 0 : 1, unit(rng) < 0.5f, m));
        else if (r < 0.7f) {
            InputEvent w;
            w.kind = InputEvent::Kind::Wheel;
            w.y = (unit(rng) - 0.5f) * 90;
            w.modifiers = m;
            ev.push_back(w);
        } else if (r < 0.73f) rig.params->eq.mode.set_plain(unit(rng) < 0.5f ? 0.0 : 1.0);
        else if (r < 0.75f) rig.params->panel_right->write(unit(rng) < 0.5f);
        else if (r < 0.76f) rig.params->eq.left.bands[3].set_plain(unit(rng) < 0.5f ? 40.0 : -1e9);
        else if (r < 0.765f) {
            rig.close_window();
            rig.open_window();
        } else if (r < 0.77f) {
            // Some resizes give zero width or a height of 1, leaving no panel area.
            rig.input.width = unit(rng) < 0.3f ? 0.0f : unit(rng) * 1400;
            rig.input.height = unit(rng) < 0.3f ? 1.0f : unit(rng) * 300;
        } else if (r < 0.78f) {
            rig.input.width = 1315;
            rig.input.height = 250;
        }
        rig.frame(ev);
    }
    rig.close_window();
    EXPECT_TRUE(rig.log.well_formed());
    // More than 10 log entries shows the random input actually reached the controls.
    EXPECT_GT(rig.log.entries.size(), 10u);
}

}  // namespace
}  // namespace vrk_h47::editor
