// Knob widgets: frames of the sprite sheet, and the gesture logs of drags, wheel, double clicks and
// toggles driven by injected pointer input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <imgui.h>

#include "gui_test_support.hpp"
#include "vrk-common/gui/knob_widgets.hpp"

namespace vrk::gui {
namespace {

using testing::FakeParam;
using testing::GestureLog;
using testing::HeadlessGui;

// The painter maps unit coordinates c to ORIGIN + UNIT * c in points.
const ImVec2 ORIGIN{100, 50};
constexpr float UNIT = 4.0f;
constexpr float KX = 20, KY = 10, KSIZE = 10;  // knob centre and size in units: window (180, 90)
// (100 + 4 * 20, 50 + 4 * 10) = (180, 90), the knob centre in window points.
const ImVec2 KNOB_AT{ORIGIN.x + UNIT * KX, ORIGIN.y + UNIT * KY};

// Draws into the current window's draw list, so it can only be called inside a frame's build
// callback.
UnitPainter painter() { return UnitPainter{ImGui::GetWindowDrawList(), ORIGIN, UNIT}; }

// Drags from `from` in `steps` frames of `dy` points each (with modifiers), then releases.
void drag(HeadlessGui& gui, ImVec2 from, int steps, float dy, const std::function<void()>& build, Modifiers m = {}) {
    // The pointer moves onto the control in its own frame before the press, so the press lands on
    // a hovered item. Each step after that is a separate frame with one move event.
    gui.move(from, build);
    gui.press(from, build, 0, m);
    ImVec2 at = from;
    for (int i = 0; i < steps; ++i) {
        at.y += dy;
        InputEvent e;
        e.kind = InputEvent::Kind::PointerMoved;
        e.x = at.x;
        e.y = at.y;
        e.modifiers = m;
        gui.frame(build, {e});
    }
    gui.release(build);
}

// Bundles a GUI, a parameter and a log whose apply hook writes each sent value back into the
// parameter. Later frames therefore read the new value, as a host would.
struct KnobRig {
    HeadlessGui gui;
    FakeParam param;
    GestureLog log;
    Texture sheet;  // invalid: the controls draw nothing but sense input
    explicit KnobRig(FakeParam p) : param(std::move(p)) {
        // The hook captures this, so a copied or moved rig would still write into the original
        // parameter.
        log.apply = [this](double v) { param.set(v); };
    }
    std::function<void()> build() {
        return [this] { knob(painter(), "k", param, sheet, KX, KY, KSIZE, 8.0f, log); };
    }
};

// Values map to frames 0..200 by rounding rather than truncation. 0.0025 * 200 = 0.5 becomes 1 and
// 0.9975 gives 199.5, which becomes 200. Out-of-range values clamp and NaN gives 0.
TEST(KnobFrames, ValuesPickTheirCells) {
    struct Case { double v; int frame; };
    const Case cases[] = {{0.0, 0}, {1.0, 200}, {0.5, 100}, {-3.0, 0}, {7.0, 200},
                          {std::numeric_limits<double>::quiet_NaN(), 0}, {0.0025, 1}, {0.9975, 200}};
    for (const Case& c : cases) EXPECT_EQ(knob_frame(c.v), c.frame) << c.v;
    // 100 = 6 * 15 + 10 and 200 = 13 * 15 + 5, so the sheet has 15 columns and frames 0..200 use
    // rows 0..13.
    EXPECT_EQ(100 % KNOB_SHEET_COLUMNS, 10);
    EXPECT_EQ(100 / KNOB_SHEET_COLUMNS, 6);
    EXPECT_EQ(200 % KNOB_SHEET_COLUMNS, 5);
    EXPECT_EQ(200 / KNOB_SHEET_COLUMNS, 13);
}

TEST(KnobFrames, SpriteTextureCoordinatesCoverOneCell) {
    HeadlessGui gui;
    HeadlessBackend& backend = gui.backend;
    RgbaImage pixel{1, 1, {255, 255, 255, 255}};
    // A 1 x 1 white texture uploaded through the backend, so the sprite is actually drawn and its
    // vertices can be checked.
    Texture tex(backend, backend.upload_texture(pixel, "t"), 1, 1, "t");
    struct Case { double v; float col, row; };
    for (const Case c : {Case{0.0, 0, 0}, Case{0.5, 10, 6}, Case{1.0, 5, 13}}) {
        gui.frame([&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const int before = dl->VtxBuffer.Size;
            paint_knob_sprite(painter(), tex, KX, KY, KSIZE, c.v);
            // The sprite is a single quad of four vertices.
            ASSERT_EQ(dl->VtxBuffer.Size - before, 4);
            // UV and position bounds start inverted so the first vertex sets them.
            ImVec2 uv_min(1, 1), uv_max(0, 0), pos_min(1e9f, 1e9f), pos_max(-1e9f, -1e9f);
            for (int i = before; i < dl->VtxBuffer.Size; ++i) {
                const ImDrawVert& v = dl->VtxBuffer[i];
                uv_min = ImMin(uv_min, v.uv), uv_max = ImMax(uv_max, v.uv);
                pos_min = ImMin(pos_min, v.pos), pos_max = ImMax(pos_max, v.pos);
            }
            // With 15 columns and 14 rows, a cell spans col/15..(col+1)/15 across and
            // row/14..(row+1)/14 down.
            EXPECT_FLOAT_EQ(uv_min.x, c.col / 15) << c.v;
            EXPECT_FLOAT_EQ(uv_min.y, c.row / 14) << c.v;
            EXPECT_FLOAT_EQ(uv_max.x, (c.col + 1) / 15) << c.v;
            EXPECT_FLOAT_EQ(uv_max.y, (c.row + 1) / 14) << c.v;
            EXPECT_FLOAT_EQ(pos_min.x, KNOB_AT.x - 20);  // 10 units of 4 points, centred
            EXPECT_FLOAT_EQ(pos_max.y, KNOB_AT.y + 20);
        });
    }
}

// 20 frames of 10 points up make 200 points. The first step gives 10 / 200 = 0.05 and the last
// reaches 1.0, with one set per moving frame between begin and end.
TEST(Knob, FloatNeedsTwoHundredPointsForTheWholeRange) {
    KnobRig rig(FakeParam("gain", pfw::ParamKind::Float, 0.0, 0.5));
    drag(rig.gui, KNOB_AT, 20, -10.0f, rig.build());
    EXPECT_EQ(rig.log.shape(), "b" + std::string(20, 's') + "e");
    EXPECT_NEAR(rig.log.entries[1].value, 0.05, 1e-6);
    EXPECT_NEAR(rig.log.entries[20].value, 1.0, 1e-5);
}

TEST(Knob, ShiftMakesTheDragTenTimesFiner) {
    KnobRig rig(FakeParam("gain", pfw::ParamKind::Float, 0.0, 0.5));
    Modifiers shift;
    shift.shift = true;
    drag(rig.gui, KNOB_AT, 20, -10.0f, rig.build(), shift);
    EXPECT_NEAR(rig.log.entries[20].value, 0.1, 1e-5);  // 200 of the 2000 points
}

// Ten steps spread over 140 points. 10 points give 10 / 140 = 1/14, 70 points give 0.5 and 140
// points give 1.0.
TEST(Knob, IntegerWithTenStepsNeedsOneHundredFortyPoints) {
    KnobRig rig(FakeParam("mode", pfw::ParamKind::Int, 0.0, 0.0, 10));
    drag(rig.gui, KNOB_AT, 14, -10.0f, rig.build());
    EXPECT_NEAR(rig.log.entries[1].value, 1.0 / 14, 1e-5);  // unrounded: the framework rounds
    EXPECT_NEAR(rig.log.entries[7].value, 0.5, 1e-5);
    EXPECT_NEAR(rig.log.entries[14].value, 1.0, 1e-5);
}

// Starting at 0.1 and dragging 50 points down would give 0.1 - 0.25, which clamps to 0.
TEST(Knob, DragDownwardLowersAndClampsAtZero) {
    KnobRig rig(FakeParam("gain", pfw::ParamKind::Float, 0.1, 0.5));
    drag(rig.gui, KNOB_AT, 5, 10.0f, rig.build());
    EXPECT_DOUBLE_EQ(rig.log.entries[5].value, 0.0);
}

// Holding the button without moving still sends a set every frame, repeating the last value. 20
// points up from 0.2 gives 0.3.
TEST(Knob, RestingPointerStillSendsTheValueEveryFrame) {
    KnobRig rig(FakeParam("gain", pfw::ParamKind::Float, 0.2, 0.5));
    auto b = rig.build();
    rig.gui.move(KNOB_AT, b);
    rig.gui.press(KNOB_AT, b);
    InputEvent e;
    e.kind = InputEvent::Kind::PointerMoved;
    e.x = KNOB_AT.x;
    e.y = KNOB_AT.y - 20;
    rig.gui.frame(b, {e});
    rig.gui.frame(b);
    rig.gui.frame(b);
    EXPECT_EQ(rig.log.shape(), "bsss");
    EXPECT_DOUBLE_EQ(rig.log.entries[2].value, rig.log.entries[3].value);
    rig.gui.release(b);
    EXPECT_EQ(rig.log.shape(), "bssse");
}

// A press and release with no movement sends nothing, not even a begin.
TEST(Knob, ClickWithoutMovingSendsNothing) {
    KnobRig rig(FakeParam("gain", pfw::ParamKind::Float, 0.3, 0.5));
    rig.gui.click(KNOB_AT, rig.build());
    EXPECT_TRUE(rig.log.entries.empty());
}

// The first click sends nothing. The second press within the double-click time resets to the
// default of 0.25 as one begin-set-end gesture.
TEST(Knob, DoubleClickResetsInOneGesture) {
    KnobRig rig(FakeParam("gain", pfw::ParamKind::Float, 0.9, 0.25));
    auto b = rig.build();
    rig.gui.click(KNOB_AT, b);
    rig.gui.press(KNOB_AT, b);
    rig.gui.release(b);
    ASSERT_EQ(rig.log.shape(), "bse");
    EXPECT_DOUBLE_EQ(rig.log.entries[1].value, 0.25);
}

// With 10 steps one step is 0.1. 20 points is half a notch and sends nothing, while the next 20
// complete the notch: 0.3 + 0.1 = 0.4.
TEST(Knob, IntegerWheelMovesOneStepPerFortyPoints) {
    KnobRig rig(FakeParam("mode", pfw::ParamKind::Int, 0.3, 0.0, 10));
    auto b = rig.build();
    rig.gui.move(KNOB_AT, b);
    rig.gui.wheel(20, b);
    EXPECT_TRUE(rig.log.entries.empty());
    rig.gui.wheel(20, b);
    ASSERT_EQ(rig.log.shape(), "bse");
    EXPECT_NEAR(rig.log.entries[1].value, 0.4, 1e-9);
    Modifiers shift;
    shift.shift = true;
    rig.gui.wheel(-40, b, shift);  // Shift does not change a step
    // The last entry is the end call, which the log records with value 0. The set of the second
    // gesture goes one step down from 0.4 to 0.3.
    EXPECT_NEAR(rig.log.entries.back().value, 0.0, 0.0);
    EXPECT_NEAR(rig.log.entries[4].value, 0.3, 1e-9);
}

TEST(Knob, FloatWheelStepsAndTinyChangesSendNothing) {
    KnobRig rig(FakeParam("gain", pfw::ParamKind::Float, 0.5, 0.5));
    auto b = rig.build();
    rig.gui.move(KNOB_AT, b);
    // A 40-point notch moves a float by 0.02 (0.5 to 0.52), and Shift makes it ten times finer:
    // 0.52 + 0.002 = 0.522.
    rig.gui.wheel(40, b);
    ASSERT_EQ(rig.log.shape(), "bse");
    EXPECT_NEAR(rig.log.entries[1].value, 0.52, 1e-9);
    Modifiers shift;
    shift.shift = true;
    rig.gui.wheel(40, b, shift);
    EXPECT_NEAR(rig.log.entries[4].value, 0.522, 1e-9);
    rig.log.entries.clear();
    rig.param.set(1.0);
    // At 1.0 a further +0.02 clamps to no change. 0.001 points would be 0.001 / 40 * 0.02 = 5e-7.
    // Neither call sends a gesture.
    rig.gui.wheel(40, b);                 // clamped: no change
    rig.gui.wheel(0.001f, b);             // 5e-7: below 1e-6
    EXPECT_TRUE(rig.log.entries.empty());
}

TEST(Knob, WheelAwayFromTheControlDoesNothing) {
    KnobRig rig(FakeParam("gain", pfw::ParamKind::Float, 0.5, 0.5));
    auto b = rig.build();
    // The knob is 10 units, 40 points, wide and centred on KNOB_AT, so 40 points to the right is
    // outside it.
    rig.gui.move(ImVec2(KNOB_AT.x + 40, KNOB_AT.y), b);
    rig.gui.wheel(40, b);
    EXPECT_TRUE(rig.log.entries.empty());
}

struct FaderRig {
    HeadlessGui gui;
    FakeParam param;
    GestureLog log;
    Texture cap;
    static constexpr float X = 30, TOP = 2, BOTTOM = 32, CW = 4, CH = 3;  // travel 30 units = 120 points
    explicit FaderRig(FakeParam p) : param(std::move(p)) {
        log.apply = [this](double v) { param.set(v); };
    }
    std::function<void()> build() {
        return [this] { cap_fader(painter(), "f", param, cap, X, TOP, BOTTOM, CW, CH, log); };
    }
    // Value 0 puts the cap at BOTTOM (y = 50 + 4 * 32 = 178) and 1 at TOP (y = 58), moving
    // linearly between them.
    ImVec2 cap_at() const {
        return ImVec2(ORIGIN.x + UNIT * X, ORIGIN.y + UNIT * (BOTTOM - static_cast<float>(param.normalized()) * (BOTTOM - TOP)));
    }
};

TEST(CapFader, CapFollowsThePointerOneToOne) {
    FaderRig rig(FakeParam("lvl", pfw::ParamKind::Float, 0.0, 0.5));
    // The cap travels 120 points for the full range, so 60 points up from 0 gives 0.5.
    drag(rig.gui, rig.cap_at(), 6, -10.0f, rig.build());  // 60 of 120 points
    EXPECT_EQ(rig.log.shape(), "b" + std::string(6, 's') + "e");
    EXPECT_NEAR(rig.log.entries[6].value, 0.5, 1e-5);
}

TEST(CapFader, WheelSendsEvenAtTheEndOfTheRange) {
    FaderRig rig(FakeParam("lvl", pfw::ParamKind::Int, 1.0, 0.5, 4));
    auto b = rig.build();
    rig.gui.move(rig.cap_at(), b);
    // Unlike the knob, the fader sends a gesture even when the value stays at 1.0.
    rig.gui.wheel(40, b);
    ASSERT_EQ(rig.log.shape(), "bse");
    EXPECT_DOUBLE_EQ(rig.log.entries[1].value, 1.0);
    rig.gui.wheel(-20, b);  // no notch rounding for the fader: half a notch is half a step
    // The fader ignores the step count for the wheel: -20 points gives 1.0 - 0.01 = 0.99.
    EXPECT_NEAR(rig.log.entries[4].value, 0.99, 1e-9);
}

TEST(CapFader, DoubleClickResets) {
    FaderRig rig(FakeParam("lvl", pfw::ParamKind::Float, 0.8, 0.3));
    auto b = rig.build();
    const ImVec2 at = rig.cap_at();
    rig.gui.click(at, b);
    rig.gui.press(at, b);
    rig.gui.release(b);
    ASSERT_EQ(rig.log.shape(), "bse");
    EXPECT_DOUBLE_EQ(rig.log.entries[1].value, 0.3);
}

TEST(CapFader, ReadoutNeverRisesAboveOnePointEightUnits) {
    FaderRig rig(FakeParam("lvl", pfw::ParamKind::Float, 1.0, 0.3));
    float label_top = 0;
    rig.gui.move(rig.cap_at(), rig.build());
    // At 1.0 the cap sits at the top. The readout is found by its fill colour (0, 0, 0, 215), and
    // its highest vertex is taken.
    rig.gui.frame([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const int before = dl->VtxBuffer.Size;
        cap_fader(painter(), "f", rig.param, rig.cap, FaderRig::X, FaderRig::TOP, FaderRig::BOTTOM, FaderRig::CW,
                  FaderRig::CH, rig.log);
        label_top = 1e9f;
        for (int i = before; i < dl->VtxBuffer.Size; ++i)
            if (dl->VtxBuffer[i].col == IM_COL32(0, 0, 0, 215)) label_top = std::min(label_top, dl->VtxBuffer[i].pos.y);
    });
    // Label 3 units high centred at 1.8 units: its top at 0.3 units (anti-aliased fringe aside).
    EXPECT_NEAR(label_top, ORIGIN.y + UNIT * 0.3f, 1.0f);
}

// The toggle sits at (40, 20) units, so it is clicked at (260, 130) points. The log has no apply
// hook, so the parameter stays at 1.0.
TEST(ToggleButton, OnParameterSendsZeroAndDrawsThePressedPlate) {
    HeadlessGui gui;
    FakeParam on("eq", pfw::ParamKind::Bool, 1.0, 1.0);
    GestureLog log;
    bool pressed_drawn = false;
    const ImVec2 at(ORIGIN.x + UNIT * 40, ORIGIN.y + UNIT * 20);
    auto b = [&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const int before = dl->VtxBuffer.Size;
        toggle_button(painter(), "t", on, 40, 20, 6, 3, log);
        for (int i = before; i < dl->VtxBuffer.Size; ++i)
            pressed_drawn |= dl->VtxBuffer[i].col == IM_COL32(0, 0, 0, 95);
    };
    gui.click(at, b);
    EXPECT_TRUE(pressed_drawn);
    ASSERT_EQ(log.shape(), "bse");
    EXPECT_DOUBLE_EQ(log.entries[1].value, 0.0);
    FakeParam off("eq", pfw::ParamKind::Bool, 0.0, 1.0);
    // Called outside a frame, toggling an off parameter adds a second begin-set-end gesture. Its
    // set is entry 4 and carries 1.0.
    toggle_bool_param(log, off);
    EXPECT_DOUBLE_EQ(log.entries[4].value, 1.0);
}

TEST(KnobTextures, LoadsSixPicturesAndFindsByKey) {
    HeadlessGui gui;
    const KnobTextures t = load_knob_textures(gui.context);
    // Five knob sheets plus the power switch make the six live textures checked at the end.
    ASSERT_EQ(t.knobs.size(), 5u);
    EXPECT_TRUE(t.power_switch.valid());
    EXPECT_EQ(t.power_switch.name(), "kuv-power");
    EXPECT_EQ(t.power_switch.width(), 128u);
    EXPECT_EQ(t.power_switch.height(), 256u);
    const Texture* desp = find_texture(t, "de-sp");
    ASSERT_NE(desp, nullptr);
    EXPECT_EQ(desp->name(), "kuv-knob-desp");
    EXPECT_EQ(desp->width(), 1920u);
    EXPECT_EQ(desp->height(), 1792u);
    // The key "power" does not find the power switch.
    EXPECT_EQ(find_texture(t, "power"), nullptr);
    EXPECT_EQ(gui.backend.live_textures(), 6);
}

}  // namespace
}  // namespace vrk::gui
