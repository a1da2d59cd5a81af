// The editor's presets over the real parameter set: the product's preset description and the
// editor's access to the parameters, end to end. Applying each factory preset, saving and
// applying a user preset again, "power" staying out of presets, and the modified marker.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui_test_support.hpp"
#include "host_log.hpp"
#include "panel_rig.hpp"
#include "preset_fixture.hpp"
#include "vrk-common/preset/preset_json.hpp"
#include "vrk-h47-editor/editor.hpp"
#include "vrk-h47-editor/plugin_views.hpp"

namespace vrk_h47::editor {
namespace {

using vrk::gui::InputEvent;
using Plain = std::map<std::string, double>;

// One editor on a headless GUI over a fresh parameter set and an empty preset folder.
struct PresetRig {
    vrk::test::TempStore store;
    std::shared_ptr<PluginParams> params = std::make_shared<PluginParams>();
    HostLog log{*params};
    PresetAccess access{*params};
    std::unique_ptr<Editor> editor;
    vrk::gui::HeadlessBackend backend;
    vrk::gui::testing::NoUrls urls;
    std::unique_ptr<vrk::gui::GuiContext> context;
    vrk::gui::FrameInput input{1315, 250, 1.0f, 0.015};

    // use(log) sends preset changes through HostLog, so applying a preset leaves entries and moves
    // the parameters. The context is made after the editor, and build plus two frames set
    // last_origin, last_unit and the browser's state before the tests start.
    PresetRig() {
        access.use(log);
        editor = std::make_unique<Editor>(
            params, std::make_shared<ClipIndicators>(),
            [](vrk::gui::GuiContext&) { return vrk::panel::testing::layout_assets(); }, [](bool) {});
        context = std::make_unique<vrk::gui::GuiContext>(backend, urls);
        editor->build();
        frame();
        frame();
    }
    vrk::PresetBrowser& browser() { return editor->state().browser; }
    // One headless frame: the events go in, the editor updates with the log as its gesture sink,
    // and the frame ends.
    void frame(std::vector<InputEvent> events = {}) {
        context->begin_frame(input, events);
        editor->update(*context, log);
        context->end_frame();
    }
    static InputEvent moved(ImVec2 at) {
        InputEvent e;
        e.kind = InputEvent::Kind::PointerMoved;
        e.x = at.x;
        e.y = at.y;
        return e;
    }
    // Buttons count from 0 here, where the X test uses button 1 for the same left button.
    static InputEvent button(int b, bool down) {
        InputEvent e;
        e.kind = InputEvent::Kind::Button;
        e.button = b;
        e.down = down;
        return e;
    }
    ImVec2 panel_point(float x, float y) const {
        const ImVec2 o = editor->last_origin();
        const float u = editor->last_unit();
        return ImVec2(o.x + u * x, o.y + u * y);
    }
    // A factory preset and a user preset may share a name, so the user flag picks one. A missing
    // entry records a failure and returns index 0 so the test can go on.
    std::size_t entry(std::string_view name, bool user = false) {
        const auto& entries = browser().entries();
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name && entries[i].user == user) return i;
        ADD_FAILURE() << "no entry " << name;
        return 0;
    }
    pfw::Param& param(const std::string& id) { return *log.by_id.at(id); }
    // Plain values of every parameter the log knows, keyed by id.
    Plain plain_values() const {
        Plain out;
        for (const auto& [id, p] : log.by_id) out[id] = p->value();
        return out;
    }
    // Every parameter away from its default and from every preset's value.
    void scramble(bool power) {
        for (const char* side : {"l_", "r_"}) {
            for (int k = 1; k <= 29; ++k) param(fmt::format("{}band_{}", side, k)).set_plain(7.25 - 0.5 * k);
            param(std::string(side) + "level").set_plain(0.93);
            param(std::string(side) + "eq_on").set_plain(0.0);
        }
        param("mode").set_plain(1.0);
        param("os").set_plain(2.0);
        param("xfmr").set_plain(1.0);
        param("xsat").set_plain(0.0);
        param("power").set_plain(power ? 1.0 : 0.0);
    }
};

// What each parameter reads after applying a preset that sets only band gains (the same on both
// sides): Init's defaults elsewhere; "power" is left to the caller.
Plain expected_after(const std::map<int, double>& bands) {
    // Bands a preset leaves out read 0.
    Plain out;
    for (const char* side : {"l_", "r_"}) {
        for (int k = 1; k <= 29; ++k) {
            const auto it = bands.find(k);
            out[fmt::format("{}band_{}", side, k)] = it == bands.end() ? 0.0 : it->second;
        }
        // Written as a float, this is not exactly 0.5514 as a double; the 1e-5 tolerance in
        // same_plain_values covers the difference.
        out[std::string(side) + "level"] = 0.5514f;
        out[std::string(side) + "eq_on"] = 1.0;
    }
    out["mode"] = 0.0;  // Link
    out["os"] = 1.0;    // 2x
    out["xfmr"] = 0.0;
    out["xsat"] = 2.0;  // +6 dB
    return out;
}

::testing::AssertionResult same_plain_values(const Plain& expected, const Plain& actual) {
    // Only ids in expected are checked, so extra parameters in actual are ignored; values may
    // differ by up to 1e-5.
    for (const auto& [id, want] : expected) {
        const auto it = actual.find(id);
        if (it == actual.end()) return ::testing::AssertionFailure() << "no parameter " << id;
        if (std::fabs(it->second - want) > 1e-5)
            return ::testing::AssertionFailure() << id << " reads " << it->second << ", expected " << want;
    }
    return ::testing::AssertionSuccess();
}

TEST(ProductPresets, EachFactoryPresetSetsEveryParameterAndLeavesPowerAlone) {
    struct Case {
        const char* name;
        std::map<int, double> bands;
    };
    // Telephone: bands 1–9 and 24–29 at −12 dB, bands 10–12 and 19–23 as listed, and 13–18 left at
    // 0.
    std::map<int, double> telephone{{10, -9.0}, {11, -6.0}, {12, -3.0}, {19, 3.0},
                                    {20, 4.0},  {21, 4.0},  {22, 2.0},  {23, -6.0}};
    for (int k = 1; k <= 9; ++k) telephone[k] = -12.0;
    for (int k = 24; k <= 29; ++k) telephone[k] = -12.0;
    const std::vector<Case> cases{
        {"Init", {}},
        {"Air", {{26, 1.5}, {27, 2.5}, {28, 3.5}, {29, 3.0}}},
        {"Loudness",
         {{1, 4.0}, {2, 4.0}, {3, 3.5}, {4, 3.0}, {5, 2.0}, {6, 1.0}, {25, 1.5}, {26, 2.5}, {27, 3.0}, {28, 3.5},
          {29, 3.0}}},
        {"Mud Cut", {{9, -2.0}, {10, -3.0}, {11, -3.5}, {12, -2.5}, {13, -1.0}}},
        {"Presence", {{20, 1.5}, {21, 2.5}, {22, 3.0}, {23, 2.0}, {24, 1.0}}},
        {"Telephone", telephone},
    };
    PresetRig rig;
    for (const Case& c : cases) {
        for (bool power : {false, true}) {
            SCOPED_TRACE(fmt::format("{} with power {}", c.name, power ? "on" : "off"));
            // Scrambling before each apply means every value must really move; power is set on or
            // off and has to survive the apply.
            rig.scramble(power);
            rig.browser().apply(rig.entry(c.name), rig.access);
            Plain want = expected_after(c.bands);
            want["power"] = power ? 1.0 : 0.0;
            EXPECT_TRUE(same_plain_values(want, rig.plain_values()));
            EXPECT_TRUE(rig.log.well_formed());
            // Applied again, nothing moves.
            rig.log.entries.clear();
            rig.browser().apply(rig.entry(c.name), rig.access);
            EXPECT_TRUE(rig.log.entries.empty());
        }
    }
}

TEST(ProductPresets, SavedPresetLeavesPowerOutAndAppliesBackEveryValue) {
    PresetRig rig;
    // Left band k gets 0.25k − 6 (−5.75 to 1.25), right band k gets 11.5 − 0.75k (10.75 to
    // −10.25), so the two sides and all bands differ.
    for (const char* side : {"l_", "r_"})
        for (int k = 1; k <= 29; ++k)
            rig.param(fmt::format("{}band_{}", side, k)).set_plain(side[0] == 'l' ? 0.25 * k - 6.0 : 11.5 - 0.75 * k);
    rig.param("l_level").set_plain(0.125);
    rig.param("r_level").set_plain(0.8125);
    rig.param("l_eq_on").set_plain(0.0);
    rig.param("mode").set_plain(1.0);
    rig.param("os").set_plain(2.0);
    rig.param("xfmr").set_plain(1.0);
    rig.param("xsat").set_plain(3.0);
    rig.param("power").set_plain(0.0);
    // The snapshot holds power at 0; the check after reloading overrides that.
    const Plain saved = rig.plain_values();

    // Save-as runs in this order: open the dialog, fill in the name and category, then confirm.
    rig.browser().open_save_as();
    rig.browser().save_as_name() = "Wiring";
    rig.browser().save_as_category() = "Checks";
    rig.browser().confirm_save_as(rig.access);
    ASSERT_EQ(rig.browser().status(), "saved");
    // The file lands at category/name.json in the store.
    const std::string text = rig.store.read("Checks/Wiring.json");
    EXPECT_EQ(text.find("\"power\""), std::string::npos) << text;
    const auto doc = vrk::parse_preset(vrk::test::product_spec(), text);
    ASSERT_TRUE(doc.has_value()) << doc.error();
    // 66 = 29 bands × 2 + level × 2 + eq_on × 2 + mode, os, xfmr and xsat; power is not among
    // them.
    EXPECT_EQ(doc->params.size(), 66u);

    // The saved file is listed again and brings back every value; "power" stays as it is.
    const std::size_t user = rig.entry("Wiring", true);
    // Scrambling with power on, then applying Telephone, moves every value away from the saved
    // ones before the user preset comes back.
    rig.scramble(true);
    rig.browser().apply(rig.entry("Telephone"), rig.access);
    rig.browser().apply(user, rig.access);
    Plain want = saved;
    want["power"] = 1.0;
    EXPECT_TRUE(same_plain_values(want, rig.plain_values()));
    EXPECT_TRUE(rig.log.well_formed());
}

TEST(ProductPresets, PowerInAUserFileIsNotApplied) {
    PresetRig rig;
    // Doubled braces are literal braces for fmt; the file sets l_band_1 to −4 and power to off.
    const std::string doc = fmt::format(
        R"({{"format":"kuv-preset","format_version":1,"plugin":"{}","name":"Dark","category":"User",)"
        R"("params":{{"l_band_1":{{"f32":-4.0}},"power":{{"bool":false}}}}}})",
        VRK_H47_PLUGIN_ID);
    rig.store.put("User/Dark.json", doc);
    rig.browser().reload();
    rig.browser().apply(rig.entry("Dark", true), rig.access);
    // Power keeps the value it had, while the other value in the file is applied.
    EXPECT_EQ(rig.param("power").value(), 1.0);
    EXPECT_EQ(rig.param("l_band_1").value(), -4.0);
    // No gesture or set in the log touches power.
    for (const auto& e : rig.log.entries) EXPECT_NE(e.id, "power");
}

TEST(ProductPresets, ModifiedMarkerFollowsAFaderMoveAndItsUndo) {
    PresetRig rig;
    rig.browser().apply(rig.entry("Air"), rig.access);
    // The host restores the selection in a new instance's editor, which picks it up without the
    // hold-off that follows applying.
    rig.params->selected->write(Selected{"Mastering", "Air", false});
    auto restarted = std::make_unique<Editor>(
        rig.params, std::make_shared<ClipIndicators>(),
        [](vrk::gui::GuiContext&) { return vrk::panel::testing::layout_assets(); }, [](bool) {});
    // Replacing the pointer destroys the old editor; the context and log are kept.
    rig.editor = std::move(restarted);
    rig.editor->build();
    rig.frame();
    rig.frame();
    ASSERT_NE(rig.browser().selected_entry(), nullptr);
    ASSERT_EQ(rig.browser().selected_entry()->name, "Air");
    EXPECT_FALSE(rig.browser().modified());

    // "power" is no part of a preset.
    rig.param("power").set_plain(0.0);
    rig.frame();
    EXPECT_FALSE(rig.browser().modified());

    // A drag on the cap of the left 1 kHz fader.
    pfw::Param& band = rig.param("l_band_15");
    const double before = band.value();
    // The same panel point as in the window test: move, press, drag 12 px down, release, then one
    // more frame for the browser to compare.
    const ImVec2 cap = rig.panel_point(171.5f, 29.5f);
    rig.frame({PresetRig::moved(cap)});
    rig.frame({PresetRig::moved(cap), PresetRig::button(0, true)});
    rig.frame({PresetRig::moved(ImVec2(cap.x, cap.y + 12))});
    rig.frame({PresetRig::button(0, false)});
    rig.frame();
    ASSERT_NE(band.value(), before);
    EXPECT_TRUE(rig.browser().modified());

    // The host's undo puts the value back.
    band.set_plain(before);
    rig.frame();
    EXPECT_FALSE(rig.browser().modified());
    EXPECT_TRUE(rig.log.well_formed());
}

}  // namespace
}  // namespace vrk_h47::editor
