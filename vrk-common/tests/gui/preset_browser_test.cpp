// The preset browser on a fake clock, a fake parameter set and a temporary preset folder.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <thread>

#include "fake_preset_editor.hpp"
#include "preset_fixture.hpp"
#include "vrk-common/gui/preset_browser.hpp"
#include "vrk-common/preset/preset_json.hpp"

namespace vrk {

// gtest finds this through argument lookup in namespace vrk and uses it to print Selected values
// in failure messages.
void PrintTo(const Selected& s, std::ostream* os) { *os << "{" << s.category << ", " << s.name << ", " << s.user << "}"; }

namespace {

using namespace std::chrono_literals;
using test::product_spec;
using test::TempStore;
using Time = std::chrono::steady_clock::time_point;

using test::FakeEditor;

// Drives the browser without any GUI: a frame is only the sync and store of the shared selection
// around where the bar would draw.
struct Fixture : ::testing::Test {
    TempStore store;
    FakeEditor editor;
    SharedSelected shared;
    // The clock starts at 1000 s and moves only when a test adds to `now`.
    Time now{std::chrono::seconds(1000)};
    std::unique_ptr<PresetBrowser> browser;

    // The editor's first frame runs before any action of the bar.
    void make_browser() {
        browser = std::make_unique<PresetBrowser>(product_spec(), [this] { return now; });
        frame();
    }
    // One editor frame around the bar.
    void frame() {
        // Sync must come first, so that a selection restored by the host is taken in before the
        // browser writes its own back.
        browser->sync_selection(shared, editor);
        browser->store_selection(shared);
    }
    std::size_t index_of(std::string_view name, bool user = false) const {
        const auto& e = browser->entries();
        for (std::size_t i = 0; i < e.size(); ++i)
            if (e[i].name == name && e[i].user == user) return i;
        throw std::runtime_error("no such entry");
    }
    const std::string& selected_name() const {
        // A static "—" lets the method return a reference that stays valid when nothing is
        // selected.
        static const std::string none = "—";
        return browser->selected_entry() ? browser->selected_entry()->name : none;
    }
};

using PresetBrowserTest = Fixture;

TEST_F(PresetBrowserTest, StartsWithTheFactoryListAndItsCategories) {
    make_browser();
    // A fresh store holds only the six factory entries.
    EXPECT_EQ(browser->entries().size(), 6u);
    EXPECT_FALSE(browser->selection().has_value());
    EXPECT_EQ(browser->category_text(), "Init");
    EXPECT_EQ(browser->categories(), (std::vector<std::string>{"Init", "Mastering", "Mix", "Effect", "User"}));
    // Init is not offered as a category to save into.
    EXPECT_EQ(browser->save_categories(), (std::vector<std::string>{"Mastering", "Mix", "Effect", "User"}));
    frame();
    // With nothing selected, the stored selection is an empty Selected.
    EXPECT_EQ(shared.read(), Selected{});
    EXPECT_FALSE(browser->modified());
}

TEST_F(PresetBrowserTest, UserCategoriesFollowTheFactoryOnesIgnoringCase) {
    store.put("mix/a.json", test::document("a"));
    store.put("Zed/z.json", test::document("z"));
    store.put("user/u.json", test::document("u"));
    make_browser();
    // The "mix" folder merges into the factory "Mix" and "user" takes the User slot in its own
    // spelling. Zed follows the factory categories.
    EXPECT_EQ(browser->categories(), (std::vector<std::string>{"Init", "Mastering", "Mix", "Effect", "user", "Zed"}));
    // The "Mix" drop-down lists the factory entries and the file in "mix".
    editor.log.clear();
    // Category names are matched without regard to case, so "MIX" chooses Mix.
    browser->choose_category("MIX", editor);
    EXPECT_EQ(selected_name(), "Mud Cut");
    std::vector<std::string> names;
    for (const auto i : browser->entries_in_category()) names.push_back(browser->entries()[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"Mud Cut", "Presence", "a"}));
}

TEST_F(PresetBrowserTest, ApplyingSendsOneGesturePerChangedParameterAndHoldsTheCheck) {
    make_browser();
    editor.param("os").set_plain(2);
    editor.param("power").set_plain(0);
    browser->apply(index_of("Air"), editor);
    const std::vector<std::string> expected = {"l_band_26", "l_band_27", "l_band_28", "l_band_29", "r_band_26",
                                               "r_band_27", "r_band_28", "r_band_29", "os"};
    // Only parameters whose values differ from Air's targets are sent. Air is expected to reset
    // "os" from 2 and to leave "power" alone.
    EXPECT_EQ(editor.set_ids(), expected);
    ASSERT_EQ(editor.log.size(), 3 * expected.size());
    EXPECT_EQ(editor.log[0], "begin l_band_26");
    // The set value is normalized: 1.5 on a span of 24 starting at -12 gives 13.5 / 24 = 0.5625.
    EXPECT_EQ(editor.log[1], fmt::format("set l_band_26 {}", (1.5 + 12.0) / 24.0));
    EXPECT_EQ(editor.log[2], "end l_band_26");
    EXPECT_EQ(editor.param("os").plain(), 1);
    EXPECT_EQ(editor.param("power").plain(), 0);  // no preset touches power
    EXPECT_EQ(browser->category_text(), "Mastering");

    // Within 250 ms the modified flag stays off even though a parameter moved.
    editor.param("l_band_1").set_plain(5);
    // The parameter moved 249 ms after the apply, which is still within the hold; at 250 ms the
    // difference counts.
    now += 249ms;
    frame();
    EXPECT_FALSE(browser->modified());
    EXPECT_EQ(shared.read(), (Selected{"Mastering", "Air", false}));
    now += 1ms;
    frame();
    EXPECT_TRUE(browser->modified());
    // Putting the value back clears the flag, so the flag compares current values against the
    // preset rather than remembering that an edit happened.
    editor.param("l_band_1").set_plain(0);
    frame();
    EXPECT_FALSE(browser->modified());

    // Applying the preset that already holds sends nothing.
    editor.log.clear();
    // Nothing differs from Air, so no gesture is sent.
    browser->apply(index_of("Air"), editor);
    EXPECT_TRUE(editor.log.empty());
}

TEST_F(PresetBrowserTest, EnumerationsIntegersAndFloatsBecomeTheirNormalizedTargets) {
    // A user preset mixing value kinds: text for an enumeration, integers, a float for an integer
    // parameter, a bool, a float for a bool, text for a float parameter, and an unknown id.
    store.put("User/mixed.json",
              R"({"format":"kuv-preset","format_version":1,"plugin":")" VRK_H47_PLUGIN_ID R"(","name":"m","params":{)"
              R"("mode":{"string":"stereo"},"xsat":{"i32":4},"os":{"f32":7.9},"xfmr":{"bool":true},)"
              R"("l_level":{"i32":1},"r_eq_on":{"f32":0.0},"l_band_2":{"string":"p6"},"no_such":{"f32":1}}})");
    make_browser();
    browser->apply(index_of("mixed", true), editor);
    // The text "stereo" is applied as the enumeration's plain value 1.
    EXPECT_EQ(editor.param("mode").plain(), 1);
    EXPECT_EQ(editor.param("xsat").plain(), 4);
    EXPECT_EQ(editor.param("os").plain(), 2);  // 7.9 cut to 7, then limited by the range
    EXPECT_EQ(editor.param("xfmr").plain(), 1);
    EXPECT_EQ(editor.param("l_level").plain(), 1);
    // A float 0.0 stored for an on/off parameter applies as off.
    EXPECT_EQ(editor.param("r_eq_on").plain(), 0);
    EXPECT_EQ(editor.param("l_band_2").plain(), 0);  // a text for a float parameter is skipped
    // One second passes, so the hold after applying is long over.
    now += 1s;
    frame();
    // The values that could not be applied as stored (a text for a float, 7.9 for "os") stay differences.
    EXPECT_TRUE(browser->modified());
}

TEST_F(PresetBrowserTest, RestoredSelectionSelectsWithoutTouchingParameters) {
    // A user "Air" in Mastering with a value of 9.0, so it differs from the factory Air.
    store.put("Mastering/Air.json", test::document("Air", 9.0f));
    make_browser();
    shared.write({"Mastering", "Air", false});
    frame();
    ASSERT_TRUE(browser->selection().has_value());
    // The restored flag says factory, so the factory Air at index 1 is chosen over the user file.
    EXPECT_EQ(*browser->selection(), 1u);  // the factory entry: the user flag differs
    EXPECT_EQ(browser->category_text(), "Mastering");
    // Restoring only selects; it sends no gesture to the editor.
    EXPECT_TRUE(editor.log.empty());
    EXPECT_TRUE(browser->modified());  // defaults do not match Air
    // The same category and name with the user flag set select the user file instead.
    shared.write({"Mastering", "Air", true});
    frame();
    EXPECT_TRUE(browser->entries()[*browser->selection()].user);
}

TEST_F(PresetBrowserTest, RestoredSelectionOfAMissingFileIsCleared) {
    make_browser();
    browser->choose_category("Mix", editor);
    frame();
    // A restored selection naming a file that does not exist.
    shared.write({"User", "gone", true});
    frame();
    EXPECT_FALSE(browser->selection().has_value());
    EXPECT_EQ(browser->category_text(), "Mix");  // kept
    // The unknown selection is also cleared in the shared state on the next store.
    EXPECT_EQ(shared.read(), Selected{});
}

TEST_F(PresetBrowserTest, RestoredSelectionSavedAfterTheScanIsFoundByARescan) {
    make_browser();
    frame();
    store.put("Late/new.json", test::document("new"));  // e.g. saved by another instance
    shared.write({"Late", "new", true});
    // The entry is not in the list built at startup; the browser finds it only by scanning the
    // store again.
    frame();
    ASSERT_TRUE(browser->selection().has_value());
    EXPECT_EQ(browser->selected_entry()->name, "new");
    EXPECT_EQ(shared.read(), (Selected{"Late", "new", true}));
}

TEST_F(PresetBrowserTest, TwoEntriesOfOneIdentitySelectTheFirst) {
    // Both files are user entries named "b" in User: the root file counts as User.
    store.put("b.json", test::document("root"));
    store.put("User/b.json", test::document("folder"));
    make_browser();
    shared.write({"User", "b", true});
    frame();
    ASSERT_TRUE(browser->selection().has_value());
    // The root file comes first in the list and wins.
    EXPECT_EQ(browser->selected_entry()->path, store.root() / "b.json");
}

TEST_F(PresetBrowserTest, StepWrapsAroundTheWholeList) {
    make_browser();
    // From no selection, +1 applies Init; -1 then wraps to the last entry, Telephone, and +1 twice
    // reaches Air at index 1.
    browser->step(+1, editor);
    EXPECT_EQ(selected_name(), "Init");
    browser->step(-1, editor);
    EXPECT_EQ(selected_name(), "Telephone");
    browser->step(+1, editor);
    EXPECT_EQ(selected_name(), "Init");
    browser->step(+1, editor);
    EXPECT_EQ(selected_name(), "Air");
}

TEST_F(PresetBrowserTest, ChoosingACategoryWithoutEntriesChangesNoParameter) {
    make_browser();
    browser->choose_category("Mix", editor);
    EXPECT_EQ(selected_name(), "Mud Cut");
    editor.log.clear();
    // User has no entries, so nothing is applied and nothing is selected.
    browser->choose_category("User", editor);
    EXPECT_TRUE(editor.log.empty());
    EXPECT_EQ(browser->category_text(), "User");
    EXPECT_EQ(selected_name(), "—");
}

TEST_F(PresetBrowserTest, DeleteIsDisarmedByAnyChange) {
    store.put("User/a.json", test::document("a"));
    store.put("User/b.json", test::document("b"));
    make_browser();
    browser->apply(index_of("a", true), editor);
    browser->click_delete();
    EXPECT_TRUE(browser->delete_armed());
    // Applying another entry disarms the deletion.
    browser->apply(index_of("b", true), editor);  // selection change
    EXPECT_FALSE(browser->delete_armed());
    browser->click_delete();
    // Opening Save as disarms it too.
    browser->open_save_as();
    EXPECT_FALSE(browser->delete_armed());
    browser->cancel_save_as();
    browser->click_delete();
    frame();
    // A selection restored through the shared state is a change that disarms as well.
    shared.write({"User", "a", true});  // a restored state selects another entry
    frame();
    EXPECT_EQ(selected_name(), "a");
    EXPECT_FALSE(browser->delete_armed());
    // Arm and confirm: the file goes, nothing is selected, the category stays.
    browser->click_delete();
    browser->click_delete();
    EXPECT_EQ(browser->status(), "deleted");
    EXPECT_FALSE(std::filesystem::exists(store.root() / "User" / "a.json"));
    EXPECT_FALSE(browser->selection().has_value());
    EXPECT_EQ(browser->category_text(), "User");
    // Only b.json is left in User.
    EXPECT_EQ(browser->entries_in_category().size(), 1u);
}

TEST_F(PresetBrowserTest, FactoryEntriesCanBeNeitherSavedNorDeleted) {
    make_browser();
    browser->apply(index_of("Air"), editor);
    EXPECT_FALSE(browser->can_save_or_delete());
    browser->click_delete();
    EXPECT_FALSE(browser->delete_armed());
}

TEST_F(PresetBrowserTest, SaveOverwritesTheSelectedEntrysOwnFileAndKeepsItSelected) {
    // File names with a colon, a trailing space, and one inside a category folder; each must be
    // written back to the same path.
    for (const char* file : {"a:b.json", "trailing .json", "Mix/x.json"}) {
        TempStore own;  // a fresh folder per file
        own.put(file, test::document("old", 1.0f));
        make_browser();
        // The file just put sorts after the six factory entries, so it is the last entry.
        const auto index = browser->entries().size() - 1;
        browser->apply(index, editor);
        editor.param("l_band_3").set_plain(-6);
        browser->save_selected(editor);
        EXPECT_EQ(browser->status(), "saved") << file;
        ASSERT_TRUE(browser->selected_entry() != nullptr) << file;
        EXPECT_EQ(browser->selected_entry()->path, own.root() / file);
        EXPECT_EQ(browser->selected_entry()->preset.params.at("l_band_3"), PresetValue{-6.0f});
        // The same editor is reused in the next iteration, so the parameter is reset for it.
        editor.param("l_band_3").set_plain(0);
    }
}

TEST_F(PresetBrowserTest, SaveAsProposesTextsAndSelectsTheWrittenFile) {
    store.put("Mix/keep.json", test::document("keep"));
    make_browser();
    browser->apply(0, editor);
    browser->open_save_as();
    EXPECT_EQ(browser->save_as_name(), "Init");
    EXPECT_EQ(browser->save_as_category(), "User");
    browser->apply(index_of("Air"), editor);
    browser->open_save_as();
    EXPECT_EQ(browser->save_as_name(), "Air");
    EXPECT_EQ(browser->save_as_category(), "Mastering");

    // An empty name is refused with a status message and leaves the dialog open.
    browser->save_as_name() = "";
    browser->confirm_save_as(editor);
    EXPECT_EQ(browser->status(), "preset potrebuje meno");
    EXPECT_TRUE(browser->save_as_open());

    // The typed name "a:b " becomes the file a_b.json (colon replaced, trailing space dropped),
    // and "MIX" resolves to the Mix folder.
    browser->save_as_name() = "a:b ";
    browser->save_as_category() = "MIX";
    browser->confirm_save_as(editor);
    EXPECT_EQ(browser->status(), "saved");
    EXPECT_FALSE(browser->save_as_open());
    ASSERT_TRUE(browser->selected_entry() != nullptr);
    EXPECT_EQ(browser->selected_entry()->path, store.root() / "Mix" / "a_b.json");
    EXPECT_EQ(browser->category_text(), "Mix");
    frame();
    // The next frame publishes the new entry as the shared selection.
    EXPECT_EQ(shared.read(), (Selected{"Mix", "a_b", true}));
}

}  // namespace
}  // namespace vrk

namespace vrk {
namespace {

// The host saves and restores the state on its own thread while the editor runs its frames.
TEST_F(PresetBrowserTest, SharedSelectionIsSafeAgainstTheStateThread) {
    store.put("User/a.json", test::document("a"));
    make_browser();
    std::atomic<bool> stop{false};
    // Alternates between a user and a factory selection while reading back, the way the host's
    // state thread would.
    std::thread host([&] {
        for (int i = 0; !stop.load(); ++i) {
            shared.write(i % 2 ? Selected{"User", "a", true} : Selected{"Mix", "Presence", false});
            (void)shared.read();
        }
    });
    // 2000 editor frames run against the writer thread.
    for (int i = 0; i < 2000; ++i) {
        browser->sync_selection(shared, editor);
        browser->store_selection(shared);
    }
    stop = true;
    host.join();
    // The test asserts nothing beyond finishing with both threads joined.
    SUCCEED();
}

}  // namespace
}  // namespace vrk

namespace vrk {
namespace {

TEST_F(PresetBrowserTest, ReloadSelectsAUserEntryByCategoryAndNameOrKeepsTheCategoryText) {
    store.put("Mix/x.json", test::document("x"));
    make_browser();
    browser->choose_category("Effect", editor);
    store.put("Mix/y.json", test::document("y"));
    // Reload scans again, so the newly written y.json becomes selectable by its category and name.
    browser->reload("Mix", "y");
    EXPECT_EQ(selected_name(), "y");
    EXPECT_EQ(browser->category_text(), "Mix");
    browser->reload("Mastering", "Air");  // a factory entry is never a reload's target
    EXPECT_FALSE(browser->selection().has_value());
    EXPECT_EQ(browser->category_text(), "Mix");
    // Six factory entries plus x and y.
    EXPECT_EQ(browser->entries().size(), 8u);
}

}  // namespace
}  // namespace vrk
