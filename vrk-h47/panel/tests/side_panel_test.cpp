// Front panel: fader, wheel, reset, button and clip-light behaviour read from gesture logs, and
// the caps and markers probed in the draw list, with input injected into a headless GUI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <imgui.h>

#include "panel_rig.hpp"
#include "vrk-common/gui/colour.hpp"

namespace vrk::panel {
namespace {

using gui::InputEvent;
using gui::Modifiers;
using gui::testing::HeadlessGui;
using testing::layout_assets;
using testing::ParamSet;

// Index into each side's layout; with the mirror ordering it lands on a different band number on
// each side.
constexpr std::size_t MID_ROW = 14;  // left "band_15", right "band_14"

// Every frame rebuilds the PanelFrame from these fields. A test can change unit, panel_right, the
// parameters or inspect between frames, and the next frame uses the new values. drag and clip_hold
// carry draw_side_panel's state across frames.
struct PanelRig {
    HeadlessGui gui;
    ParamSet params;
    PanelAssets assets = layout_assets();
    ClipSlots clip{};
    FaderDrag drag;
    float clip_hold = 0.0f;
    bool panel_right = false;
    // With unit 3, a unit position (x, y) lands at window point (10 + 3x, 20 + 3y); at(5, 5) gives
    // (25, 35).
    ImVec2 origin{10, 20};
    float unit = 3.0f;
    bool logo_clicked = false;
    std::function<void(ImDrawList*)> inspect;

    std::function<void()> build() {
        return [this] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            // 0.015 is the frame time in seconds; the clip-hold tests count down by it.
            const PanelFrame f{assets, gui::UnitPainter{dl, origin, unit}, "panel", params.views, panel_right, clip,
                               0.015f};
            // logo_clicked is overwritten every frame, so it is true only during the frame that
            // reported the click.
            logo_clicked = draw_side_panel(f, drag, clip_hold, params.log);
            // Runs after draw_side_panel, so it sees the whole draw list of this frame.
            if (inspect) inspect(dl);
        };
    }
    void frame(std::vector<InputEvent> events = {}) { gui.frame(build(), std::move(events)); }
    ImVec2 at(float x, float y) const { return {origin.x + unit * x, origin.y + unit * y}; }
    // Goes through shown_side, so in LINK mode the left assets come back even when panel_right is
    // set.
    const SideAssets& shown() const {
        return shown_side(params.views, panel_right) == Side::Left ? assets.left_side : assets.right_side;
    }
    // Window position of a row's cap centre for the value it has now.
    ImVec2 cap(std::size_t row, double v) const {
        const ImVec2 c = cap_centre(shown().layout[row], v);
        return at(c.x, c.y);
    }
    // Each helper step costs at least one whole frame; a click is a move frame, a press and a
    // release.
    void move(ImVec2 to, Modifiers m = {}) {
        InputEvent e;
        e.kind = InputEvent::Kind::PointerMoved;
        e.x = to.x;
        e.y = to.y;
        e.modifiers = m;
        frame({e});
    }
    void press(ImVec2 p, Modifiers m = {}, int button = 0) { gui.press(p, build(), button, m); }
    void release(int button = 0) { gui.release(build(), button); }
    void click(ImVec2 p, Modifiers m = {}, int button = 0) {
        move(p, m);
        press(p, m, button);
        release(button);
    }
    // Press at `from`, then one frame per vertical step, then release.
    void drag_by(ImVec2 from, std::initializer_list<float> steps, Modifiers m = {}, int button = 0) {
        move(from, m);
        press(from, m, button);
        ImVec2 p = from;
        for (float dy : steps) {
            p.y += dy;
            move(p, m);
        }
        release(button);
    }
    void wheel(float points, Modifiers m = {}) { gui.wheel(points, build(), m); }
};

// A press near the cap drags relative to the pointer. Each point moves the value by factor / (33
// travel units x 3 points per unit). Unmodified that is 1/99 per point, so 10 points down gives
// 0.5 - 0.10101 = 0.39899. Shift gives a tenth of that.
TEST(SidePanelFader, PressNearTheCapMovesByThePointersTravel) {
    struct Case { Modifiers mods; float factor; };
    for (const Case c : {Case{{}, 1.0f}, Case{{.shift = true}, 0.1f}}) {
        PanelRig rig;
        const ImVec2 cap = rig.cap(MID_ROW, 0.5);
        // 2 window points are 0.67 units, inside the 1.3-unit grab distance.
        rig.drag_by(ImVec2(cap.x, cap.y + 2), {10, 10, 0}, c.mods);  // 2 points off: inside 1.3 units
        const auto& e = rig.params.log.entries;
        ASSERT_EQ(rig.params.log.shape(), "bssse") << c.factor;
        EXPECT_EQ(e.front().id, "l_band_15");
        EXPECT_EQ(e.back().id, "l_band_15");
        const double per_point = c.factor / (33.0 * rig.unit);
        EXPECT_NEAR(e[1].value, 0.5 - 10 * per_point, 1e-6);
        EXPECT_NEAR(e[2].value, 0.5 - 20 * per_point, 1e-6);
        EXPECT_NEAR(e[3].value, e[2].value, 1e-7) << "a resting pointer sends the same value again";
        EXPECT_TRUE(rig.params.log.well_formed());
        EXPECT_TRUE(rig.drag.idle());
    }
}

// The cap at 29.5 units sits at window y 108.5, and each press is more than 1.3 units from it.
// Worked cases: to_y 79 is unit 19.67, giving (46 - 19.67) / 33 = 0.798. to_y 140 is unit 40,
// giving 0.182. to_y 53 is unit 11, which clamps to 1. to_y 164 is unit 48, which clamps to 0.
TEST(SidePanelFader, PressFarFromTheCapJumpsToThePointerClamped) {
    struct Case { float press_y, to_y; };  // window points; origin y 20, 3 points per unit
    // The control spans 10.4 .. 48.6 units, the track 13 .. 46, the cap rests at 29.5.
    const Case cases[] = {{87, 79}, {132, 140}, {61, 53}, {156, 164}};
    for (const Case c : cases) {
        PanelRig rig;
        const ImVec2 cap = rig.cap(MID_ROW, 0.5);
        rig.drag_by(ImVec2(cap.x, c.press_y), {c.to_y - c.press_y});
        const double expect = std::clamp((46.0 - (c.to_y - 20.0) / 3.0) / 33.0, 0.0, 1.0);
        // The jump, then the drag's own update of the same frame.
        ASSERT_EQ(rig.params.log.shape(), "bsse") << c.to_y;
        // Both sets carry the value for the final pointer position to_y, not for the press
        // position.
        EXPECT_NEAR(rig.params.log.entries[1].value, expect, 1e-5) << c.to_y;
        EXPECT_NEAR(rig.params.log.entries[2].value, expect, 1e-5) << c.to_y;
        EXPECT_NEAR(rig.params["l_band_15"].normalized(), expect, 1e-5);
        EXPECT_TRUE(rig.params.log.well_formed());
    }
}

// Buttons 1 and 2 never start a fader gesture. An old primary press at window (25, 35) must not be
// taken up as a drag start by a later secondary press.
TEST(SidePanelFader, SecondaryAndMiddleDragsLeaveTheFaderAlone) {
    struct Case { int button; bool stale_primary_press; };
    for (const Case c : {Case{1, false}, Case{1, true}, Case{2, false}, Case{2, true}}) {
        PanelRig rig;
        // A primary press far from every cap, long before: its position must not count.
        if (c.stale_primary_press) rig.click(rig.at(5, 5));
        rig.params.log.clear();
        const ImVec2 cap = rig.cap(MID_ROW, 0.5);
        rig.drag_by(ImVec2(cap.x, cap.y + 2), {10, 10, 0}, {}, c.button);  // 0.67 units off the cap
        rig.frame();
        EXPECT_EQ(rig.params.log.shape(), "") << "button " << c.button << ", stale " << c.stale_primary_press;
        EXPECT_EQ(rig.params["l_band_15"].normalized(), 0.5);
        EXPECT_TRUE(rig.drag.idle());
        rig.params.log.clear();
        // Set directly on the fake, bypassing the log, to restore the midpoint before the primary
        // drag.
        rig.params["l_band_15"].set(0.5);
        // The primary button still works the fader, relative to this press.
        rig.drag_by(ImVec2(cap.x, cap.y + 2), {10});
        EXPECT_EQ(rig.params.log.shape(), "bse");
        EXPECT_NEAR(rig.params.log.entries.at(1).value, 0.5 - 10 / (33.0 * rig.unit), 1e-6);
    }
}

TEST(SidePanelFader, JumpSmallerThanTheThresholdIsNotSent) {
    PanelRig rig;
    const FaderTrack t = track_of(rig.assets.left_side.layout[MID_ROW]);
    // (46 - 29) / 33 = 0.515 puts the cap at unit y 29, which is window y 20 + 3 x 29 = 107.
    const float v = std::clamp((t.bottom - 29.0f) / t.travel(), 0.0f, 1.0f);  // the cap at 107 points
    rig.params["l_band_15"].set(v);
    // The press at 87 is far from the cap, but the pointer ends on it after moving 20 points. The
    // jump would land on the current value, so it is below the threshold and only the drag's
    // update is logged.
    rig.drag_by(ImVec2(rig.cap(MID_ROW, v).x, 87), {20});  // pressed 6.7 units above, ends on the cap
    EXPECT_EQ(rig.params.log.shape(), "bse") << "only the drag's own update, no jump";
    EXPECT_NEAR(rig.params["l_band_15"].normalized(), v, 1e-6);
    EXPECT_TRUE(rig.params.log.well_formed());
}

// Per the cases, 40 points of wheel move the fader by 0.02, and Shift moves it by 0.002. Smaller
// scrolls add up until they reach 40, so 20 alone sends nothing and opens no gesture, while 20 +
// 20 or 12.5 + 12.5 + 15 send one step in one gesture. -80 gives two steps down, to 0.46.
TEST(SidePanelFader, WheelNotchesMoveInOneGesture) {
    struct Case { std::vector<float> scrolls; Modifiers mods; double expect; int gestures; };
    const Case cases[] = {
        {{40}, {}, 0.52, 1},
        {{20, 20}, {}, 0.52, 1},
        {{20}, {}, 0.5, 0},
        {{-80}, {}, 0.46, 1},
        {{40}, {.shift = true}, 0.502, 1},
        {{12.5f, 12.5f, 15}, {}, 0.52, 1},
    };
    for (const Case& c : cases) {
        PanelRig rig;
        // The pointer has to rest over the cap for the wheel to reach that fader.
        rig.move(rig.cap(MID_ROW, 0.5));
        for (float s : c.scrolls) rig.wheel(s, c.mods);
        EXPECT_NEAR(rig.params["l_band_15"].normalized(), c.expect, 1e-9) << c.scrolls.size();
        EXPECT_EQ(rig.params.log.shape(), c.gestures == 1 ? "bse" : "");
        EXPECT_TRUE(rig.params.log.well_formed());
    }
}

TEST(SidePanelFader, DoubleClickAndCtrlClickReturnToTheDefault) {
    for (bool ctrl : {false, true}) {
        PanelRig rig;
        rig.params["l_level"].set(0.9);
        // Row 29 of the left layout is the level fader; its default is 0.5514.
        const ImVec2 cap = rig.cap(29, 0.9);
        if (ctrl) {
            // The Ctrl path ends with a Button event carrying Ctrl, sent as its own frame.
            rig.move(cap, {.ctrl = true});
            rig.press(cap, {.ctrl = true});
            InputEvent up;
            up.kind = InputEvent::Kind::Button;
            up.modifiers.ctrl = true;
            rig.frame({up});
        } else {
            // A click followed by a second press and release makes the double-click. The single
            // "bse" proves the first click logs nothing by itself.
            rig.click(cap);
            rig.press(cap);
            rig.release();
        }
        EXPECT_NEAR(rig.params["l_level"].normalized(), 0.5514, 1e-9) << ctrl;
        EXPECT_EQ(rig.params.log.shape(), "bse") << ctrl;
        EXPECT_EQ(rig.params.log.entries[0].id, "l_level");
        EXPECT_TRUE(rig.params.log.well_formed());
    }
}

// In LINK mode with panel_right set, the left panel is shown and row 0 is l_band_29. After the
// flip to STEREO the right panel, whose row 0 is level, is drawn. The gesture must still end on
// l_band_29.
TEST(SidePanelFader, ModeFlipMidDragEndsOnTheParameterItBeganOn) {
    PanelRig rig;
    rig.panel_right = true;  // LINK: the left panel is shown anyway
    const ImVec2 cap = rig.cap(0, 0.5);  // left "band_29"
    rig.move(cap);
    rig.press(cap);
    rig.move(ImVec2(cap.x, cap.y + 10));
    ASSERT_EQ(rig.params.log.entries.front().id, "l_band_29");
    rig.params["mode"].set(1.0);  // the host switches to STEREO: the right panel appears
    rig.move(ImVec2(cap.x, cap.y + 20));
    rig.move(ImVec2(cap.x, cap.y + 30));
    rig.release();
    EXPECT_TRUE(rig.params.log.well_formed());
    EXPECT_EQ(rig.params.log.entries.back().id, "l_band_29");
    EXPECT_TRUE(rig.drag.idle());
}

// The unit is made unusable in the middle of a drag. well_formed after the release shows the begin
// was matched by an end when the unit failed, and the release added no second end.
TEST(SidePanelFader, UnusableUnitDrawsNothingAndEndsTheDrag) {
    for (float u : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        PanelRig rig;
        const ImVec2 cap = rig.cap(MID_ROW, 0.5);
        rig.move(cap);
        rig.press(cap);
        rig.move(ImVec2(cap.x, cap.y + 10));
        ASSERT_FALSE(rig.drag.idle());
        rig.unit = u;
        int vertices = -1;
        rig.inspect = [&](ImDrawList* dl) { vertices = dl->VtxBuffer.Size; };
        rig.move(ImVec2(cap.x, cap.y + 20));
        EXPECT_EQ(vertices, 0) << u;
        EXPECT_TRUE(rig.drag.idle()) << u;
        rig.release();
        EXPECT_TRUE(rig.params.log.well_formed()) << u;
    }
}

// NaN is drawn as 0, so a pointer on the cap's 0 position finds it, and +40 sends 0.02. Band_14
// sits in left row 15 and 7.0 is drawn as 1, so -40 sends 0.98. Neither raw value appears in the
// log.
TEST(SidePanelFader, NonFiniteAndOutOfRangeValuesAreDrawnClampedAndNeverSent) {
    PanelRig rig;
    rig.params["l_band_15"].set(std::numeric_limits<double>::quiet_NaN());
    rig.params["l_band_14"].set(7.0);
    rig.move(rig.cap(MID_ROW, 0.0));
    rig.wheel(40);
    rig.move(rig.cap(MID_ROW + 1, 1.0));
    rig.wheel(-40);
    EXPECT_EQ(rig.params.log.shape(), "bsebse");
    EXPECT_NEAR(rig.params.log.entries[1].value, 0.02, 1e-12);
    EXPECT_NEAR(rig.params.log.entries[4].value, 0.98, 1e-12);
    EXPECT_TRUE(rig.params.log.well_formed());
}

// Each click sends exactly 0 or 1, the opposite of the value before. In STEREO with the right
// panel shown the right side's eq_on is used, while power is shared by both sides.
TEST(SidePanelButtons, EqOnAndPowerToggleInOneGesture) {
    struct Case { bool stereo_right; std::string id; double before; double sent; };
    const Case cases[] = {{false, "l_eq_on", 1.0, 0.0}, {false, "l_eq_on", 0.0, 1.0}, {true, "r_eq_on", 1.0, 0.0},
                          {false, "power", 1.0, 0.0},   {true, "power", 0.0, 1.0}};
    for (const Case& c : cases) {
        PanelRig rig;
        if (c.stereo_right) {
            rig.params["mode"].set(1.0);
            rig.panel_right = true;
        }
        rig.params[c.id].set(c.before);
        const SideAssets& a = rig.shown();
        const PanelRect r = c.id == "power" ? a.power_rect : a.eq_rect;
        rig.click(rig.at(r.x + r.w / 2, r.y + r.h / 2));
        ASSERT_EQ(rig.params.log.shape(), "bse") << c.id;
        EXPECT_EQ(rig.params.log.entries[1].id, c.id);
        EXPECT_EQ(rig.params.log.entries[1].value, c.sent);
    }
}

// Button 1 on a fader cap, the EQ button and the logo sends nothing and reports no logo click.
TEST(SidePanelButtons, SecondaryClicksOnControlsSendNothing) {
    PanelRig rig;
    const SideAssets& a = rig.shown();
    rig.click(rig.cap(MID_ROW, 0.5), {}, 1);
    rig.click(rig.at(a.eq_rect.x + 1, a.eq_rect.y + 1), {}, 1);
    rig.click(rig.at(a.logo_rect.x + 1, a.logo_rect.y + 1), {}, 1);
    EXPECT_FALSE(rig.logo_clicked);
    EXPECT_TRUE(rig.params.log.entries.empty());
}

TEST(SidePanelButtons, LogoClickIsReported) {
    PanelRig rig;
    const PanelRect g = rig.shown().logo_rect;
    const ImVec2 p = rig.at(g.x + g.w / 2, g.y + g.h / 2);
    rig.move(p);
    rig.press(p);
    bool seen = false;
    // The flag lasts only one frame, so it is sampled inside the release frame itself.
    rig.inspect = [&](ImDrawList*) { seen = seen || rig.logo_clicked; };
    rig.release();
    EXPECT_TRUE(seen);
}

// Groups the draw list's vertices of one colour into boxes separated by gaps wider than `gap`.
std::vector<ImRect> boxes_of_colour(const ImDrawList* dl, ImU32 colour, float gap) {
    std::vector<ImVec2> pts;
    for (const ImDrawVert& v : dl->VtxBuffer)
        if (v.col == colour) pts.push_back(v.pos);
    std::sort(pts.begin(), pts.end(), [](ImVec2 a, ImVec2 b) { return a.x < b.x; });
    std::vector<ImRect> out;
    for (const ImVec2& p : pts) {
        if (out.empty() || p.x - out.back().Max.x > gap)
            out.emplace_back(p, p);
        else
            out.back().Add(p);
    }
    return out;
}

TEST(SidePanelProbe, AllCapCentresLieWhereTheLayoutPutsThem) {
    for (Side side : {Side::Left, Side::Right}) {
        PanelRig rig;
        if (side == Side::Right) {
            rig.params["mode"].set(1.0);
            rig.panel_right = true;
        }
        const SideViews& views = rig.params.views.side(side);
        for (std::size_t k = 0; k < BAND_COUNT; ++k)
            const_cast<gui::testing::FakeParam*>(static_cast<const gui::testing::FakeParam*>(views.bands[k]))
                ->set(static_cast<double>(k) / 28.0);
        rig.params[full_param_id(side, "level")].set(0.25);
        std::vector<ImRect> grey, red;
        rig.inspect = [&](ImDrawList* dl) {
            grey = boxes_of_colour(dl, gui::to_straight({230, 229, 224, 255}), 5.0f);
            red = boxes_of_colour(dl, gui::to_straight({232, 42, 36, 255}), 5.0f);
        };
        rig.frame();
        ASSERT_EQ(grey.size(), 29u);
        ASSERT_EQ(red.size(), 1u);
        std::size_t g = 0;
        for (const PanelRow& row : rig.shown().layout) {
            const pfw::ParamView& p = row_param(views, row.id);
            const ImVec2 want = rig.cap(static_cast<std::size_t>(&row - rig.shown().layout.data()), p.normalized());
            // The grey boxes come out sorted by x, and are paired with the grey rows in layout
            // order.
            const ImRect box = row.colour == "red" ? red[0] : grey[g++];
            EXPECT_NEAR(box.GetCenter().x, want.x, 1.0) << row.id;
            EXPECT_NEAR(box.GetCenter().y, want.y, 1.0) << row.id;
        }
    }
}

TEST(SidePanelProbe, MarkersShowOnlyHiddenFadersAwayFromTheirDefault) {
    struct Case { bool stereo; double offset; bool marker; };
    // With the left panel shown, right band 5 is hidden. In STEREO an offset above 1e-4 draws a
    // marker, while 0.5e-4 does not. In LINK no marker appears even at 0.3.
    const Case cases[] = {{true, 1e-4 + 1e-9, true}, {true, -2e-4, true}, {true, 0.5e-4, false}, {false, 0.3, false}};
    for (const Case c : cases) {
        PanelRig rig;
        rig.params["mode"].set(c.stereo ? 1.0 : 0.0);
        rig.params["r_band_5"].set(0.5 + c.offset);
        std::vector<ImRect> marks;
        rig.inspect = [&](ImDrawList* dl) { marks = boxes_of_colour(dl, gui::to_straight({196, 42, 42, 210}), 5.0f); };
        rig.frame();
        ASSERT_EQ(marks.size(), c.marker ? 1u : 0u) << c.offset;
        if (c.marker) {
            const auto& rows = rig.assets.left_side.layout;
            const auto row = std::find_if(rows.begin(), rows.end(), [](const PanelRow& r) { return r.id == "band_5"; });
            // The marker sits on the left panel's band_5 row, at the hidden fader's value.
            const ImVec2 want = rig.cap(static_cast<std::size_t>(row - rows.begin()), 0.5 + c.offset);
            EXPECT_NEAR(marks[0].GetCenter().x, want.x, 1.0);
            EXPECT_NEAR(marks[0].GetCenter().y, want.y, 1.0);
        }
    }
}

// Whether the frame drew the given texture.
bool drew_texture(const ImDrawList* dl, ImTextureID id) {
    // A texture counts as drawn when any command bound to it has at least one element.
    for (const ImDrawCmd& c : dl->CmdBuffer)
        if (c.TextureId == id && c.ElemCount > 0) return true;
    return false;
}

struct ClipRig : PanelRig {
    bool lit = false;
    ClipRig() {
        const gui::RgbaImage px{1, 1, {255, 255, 255, 255}};
        for (SideAssets* s : {&assets.left_side, &assets.right_side})
            s->clip_image = gui::Texture(gui.backend, gui.backend.upload_texture(px, "clip"), 1, 1, "clip");
        inspect = [this](ImDrawList* dl) {
            lit = drew_texture(dl, assets.left_side.clip_image.id()) || drew_texture(dl, assets.right_side.clip_image.id());
        };
    }
};

// The lit frame empties the slot. 0.15 s of hold at 0.015 s per frame lasts about ten frames, with
// rounding allowing nine.
TEST(SidePanelClip, ATakenClipLightsForAHoldTime) {
    ClipRig rig;
    rig.clip[0] = 1.0f;
    rig.frame();
    EXPECT_TRUE(rig.lit);
    EXPECT_EQ(rig.clip[0].load(), 0.0f);
    int frames_lit = 0;
    for (int i = 0; i < 20; ++i) {
        rig.frame();
        frames_lit += rig.lit ? 1 : 0;
    }
    // 0.15 s in steps of 0.015 s: the tenth step reaches 0 up to rounding.
    EXPECT_GE(frames_lit, 9);
    EXPECT_LE(frames_lit, 10);
}

// In LINK the left panel is drawn and both slots are taken. In STEREO only the shown side's slot
// is emptied, and a clip on the hidden side neither lights nor is consumed.
TEST(SidePanelClip, SlotsTakenPerMode) {
    struct Case { bool stereo, right; float l, r; bool lit; float left_after, right_after; };
    const Case cases[] = {
        {false, false, 0, 1, true, 0, 0},     // LINK takes both slots
        {false, true, 1, 0, true, 0, 0},      // LINK shows the left panel whatever panel-right holds
        {true, false, 0, 1, false, 0, 1},     // STEREO leaves the hidden side's slot alone
        {true, true, 0, 1, true, 0, 0},
        {true, true, 1, 0, false, 1, 0},
    };
    for (const Case& c : cases) {
        ClipRig rig;
        rig.params["mode"].set(c.stereo ? 1.0 : 0.0);
        rig.panel_right = c.right;
        rig.clip[0] = c.l;
        rig.clip[1] = c.r;
        rig.frame();
        EXPECT_EQ(rig.lit, c.lit);
        EXPECT_EQ(rig.clip[0].load(), c.left_after);
        EXPECT_EQ(rig.clip[1].load(), c.right_after);
    }
}

// With power off the slot is still emptied and the hold still starts at 0.15 s, but nothing is
// drawn. The next frame counts the hold down by the 0.015 s frame time to 0.135.
TEST(SidePanelClip, PowerOffTakesTheSlotButStaysDark) {
    ClipRig rig;
    rig.params["power"].set(0.0);
    rig.clip[0] = 1.0f;
    rig.frame();
    EXPECT_FALSE(rig.lit);
    EXPECT_EQ(rig.clip[0].load(), 0.0f);
    EXPECT_FLOAT_EQ(rig.clip_hold, 0.15f);
    rig.frame();
    EXPECT_NEAR(rig.clip_hold, 0.135f, 1e-6);
}

}  // namespace
}  // namespace vrk::panel
