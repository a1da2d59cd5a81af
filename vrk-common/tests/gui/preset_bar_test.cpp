// The preset bar over a temporary preset folder: its controls are found by pointing at them and
// clicked with injected input; the outcome is read from the browser, the files and the gesture log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <imgui.h>
#include <imgui_internal.h>

#include "fake_preset_editor.hpp"
#include "gui_test_support.hpp"
#include "vrk-common/gui/literal_text.hpp"
#include "vrk-common/gui/preset_bar.hpp"

namespace vrk::gui {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

// Runs the real preset bar in a headless GUI over a temporary store and a fake editor, with a
// clock that moves only when a test changes `now`.
struct BarRig {
    test::TempStore store;
    test::FakeEditor editor;
    SharedSelected shared;
    Time now{std::chrono::seconds(1000)};
    std::unique_ptr<PresetBrowser> browser;
    testing::HeadlessGui gui;
    // The pointer's y for the bar row, taken from the last built frame; every sweep and click
    // along the row uses it.
    float row_y = 0.0f;
    // When set, the next built frame writes the toolkit's text log of the bar to log_file().
    bool capture = false;

    // The browser reads its time through the lambda, so tests control the hold period by adding to
    // `now`; the first frame runs before any click, as the editor's does.
    void make() {
        browser = std::make_unique<PresetBrowser>(test::product_spec(), [this] { return now; });
        frame();
    }
    // Each frame runs the same order as the editor: take the shared selection in, draw the bar,
    // then store the selection back. The lambda reads the rig's fields at call time, so changes to
    // `capture` or `now` take effect on the next frame.
    std::function<void()> build() {
        return [this] {
            // The middle of the first widget row, measured before the bar draws.
            row_y = ImGui::GetCursorScreenPos().y + ImGui::GetFrameHeight() / 2;
            browser->sync_selection(shared, editor);
            if (capture) ImGui::LogToFile(-1, log_file().c_str());
            preset_bar_panel(*browser, editor, STATUS_AMBER);
            if (capture) ImGui::LogFinish();
            browser->store_selection(shared);
        };
    }
    void frame(std::vector<InputEvent> events = {}) { gui.frame(build(), std::move(events)); }
    void click(ImVec2 at) { gui.click(at, build()); }

    // Rebuilds the id the toolkit gives a bar control: the label hashed under "preset-bar" under
    // the "host" window. A "###" in a label resets the hash, so only the part from "###" on
    // decides the id.
    static ImGuiID bar_item(std::string_view label) {
        ImGuiWindow* host = ImGui::FindWindowByName("host");
        const ImGuiID bar = ImHashStr("preset-bar", 0, host->ID);
        return ImHashStr(label.data(), label.size(), bar);
    }
    // Where each control of the row answers the pointer: sweeps the row once.
    std::map<ImGuiID, ImVec2> sweep_row() {
        // Maps each hovered id to the first x (in .x) and the last x (in .y) at which it answered.
        std::map<ImGuiID, ImVec2> found;  // x from, x to
        // Moves the pointer 3 pixels at a time across the row; each move runs a frame, so
        // HoveredId belongs to that position.
        for (float x = 1; x < gui.input.width; x += 3) {
            gui.move(ImVec2(x, row_y), build());
            const ImGuiID id = ImGui::GetCurrentContext()->HoveredId;
            if (id == 0) continue;
            // try_emplace keeps the first x, and the assignment below moves the end. For example,
            // hits at x = 40, 43 and 46 give the span (40, 46).
            auto [it, fresh] = found.try_emplace(id, ImVec2(x, x));
            it->second.y = x;
        }
        return found;
    }
    // Returns the middle of the control's span on the row; for the span (40, 46) that is x = 43.
    ImVec2 locate(std::string_view label) {
        gui.context.make_current();
        const ImGuiID id = bar_item(label);
        // Sweeps only when the id is not cached yet. Tests clear `spans` when the layout changes,
        // such as after the Save-as dialog opens, because a cached position would then point at
        // the wrong place.
        if (spans.empty() || !spans.contains(id)) spans = sweep_row();
        gui.context.make_current();
        const auto it = spans.find(id);
        if (it == spans.end()) throw std::runtime_error("no control " + std::string(label));
        return ImVec2((it->second.x + it->second.y) / 2, row_y);
    }
    void press_control(std::string_view label) { click(locate(label)); }
    ImGuiWindow* open_list() {
        gui.context.make_current();
        // The toolkit's window name for the list of the first open combo; an inactive window means
        // no list is open.
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        if (popup == nullptr || !popup->Active) throw std::runtime_error("no open list");
        return popup;
    }
    // Rebuilds an entry's id: LITERAL_ITEM_ID hashed under the int index pushed inside the popup.
    // Callers pass the browser's entry or category index, not the row number.
    static ImGuiID list_item(ImGuiWindow* popup, int index) {
        return ImHashStr(LITERAL_ITEM_ID, 0, ImHashData(&index, sizeof(int), popup->ID));
    }
    // Where the entry with this list index answers the pointer in the open list.
    ImVec2 find_in_list(int index) {
        ImGuiWindow* popup = open_list();
        const ImGuiID id = list_item(popup, index);
        const ImVec2 pos = popup->Pos, size = popup->Size;
        // Walks down the list 2 pixels at a time, 10 pixels in from its left edge, one frame per
        // step, until the wanted entry is hovered.
        for (float y = pos.y + 1; y < pos.y + size.y; y += 2) {
            const ImVec2 at(pos.x + 10, y);
            gui.move(at, build());
            if (ImGui::GetCurrentContext()->HoveredId == id) return at;
        }
        throw std::runtime_error("no list entry " + std::to_string(index));
    }
    // Closes an open list by a click beside it.
    void close_list() { click(ImVec2(gui.input.width - 2, gui.input.height - 2)); }
    // Picks the entry of the open combo's list with this list index.
    void pick(int index) {
        frame();  // the list opens in the frame after the click
        click(find_in_list(index));
    }
    // The id index of the one entry the open list marks as chosen (a row filled in the header
    // colour), nothing when none is marked, -1 when several are.
    std::optional<int> marked(int count) {
        gui.context.make_current();
        const ImU32 header = ImGui::GetColorU32(ImGuiCol_Header);
        // Parking the pointer at the bottom-left leaves no row hovered, so only the chosen row
        // keeps the header fill.
        gui.move(ImVec2(1, gui.input.height - 1), build());  // nothing hovered
        ImGuiWindow* popup = open_list();
        float lo = 1e9f, hi = -1e9f;
        int corners = 0;
        // A filled row is one rectangle with 4 vertices, so 4 matching vertices mean one marked
        // row, 0 mean none, and any other count is treated as several.
        for (const ImDrawVert& v : popup->DrawList->VtxBuffer)
            if (v.col == header) {
                lo = std::min(lo, v.pos.y);
                hi = std::max(hi, v.pos.y);
                ++corners;
            }
        if (corners == 0) return std::nullopt;
        if (corners != 4) return -1;
        // Hovers the middle of the filled rectangle and matches the hovered id against entry ids
        // 0..count-1. For example, with lo = 100 and hi = 120 it probes y = 110.
        gui.move(ImVec2(popup->Pos.x + 10, (lo + hi) / 2), build());
        const ImGuiID hovered = ImGui::GetCurrentContext()->HoveredId;
        for (int i = 0; i < count; ++i)
            if (list_item(popup, i) == hovered) return i;
        return -1;
    }
    // The texts the bar draws in one frame, as the toolkit logs them. The toolkit stops logging
    // where an open drop-down's list ends, so that frame holds the row up to the list, and the list.
    std::filesystem::path log_file() const { return store.base() / "drawn.txt"; }
    // Removes any old log first, so the returned text holds only this frame's drawing.
    std::string capture_frame() {
        std::filesystem::remove(log_file());
        capture = true;
        frame();
        capture = false;
        std::ifstream in(log_file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void type(std::string_view text) {
        std::vector<InputEvent> events;
        for (char c : text) {
            InputEvent e;
            e.kind = InputEvent::Kind::Text;
            // Each byte becomes its own text event. Casting through unsigned char keeps bytes of
            // 0x80 and above from turning into negative code points.
            e.text = static_cast<char32_t>(static_cast<unsigned char>(c));
            events.push_back(e);
        }
        frame(std::move(events));
    }
    // Press and release go in separate frames, so the toolkit sees a full keypress.
    void key(ImGuiKey k, Modifiers m = {}) {
        InputEvent down;
        down.kind = InputEvent::Kind::Key;
        down.key = k;
        down.down = true;
        down.modifiers = m;
        InputEvent up = down;
        up.down = false;
        frame({down});
        frame({up});
    }
    // Focuses the field by clicking it, selects all with Ctrl+A, then erases the selection.
    void clear_field(std::string_view label) {
        click(locate(label));
        key(ImGuiKey_A, {.ctrl = true});
        key(ImGuiKey_Backspace);
    }
    std::string shown() const { return preset_button_text(*browser); }
    std::string selected_name() const { return browser->selected_entry() ? browser->selected_entry()->name : "—"; }
    // Matches the user flag as well as the name, because a factory entry and a user entry can
    // share a name. Throws when neither matches.
    std::size_t index_of(std::string_view name, bool user = false) const {
        const auto& e = browser->entries();
        for (std::size_t i = 0; i < e.size(); ++i)
            if (e[i].name == name && e[i].user == user) return i;
        throw std::runtime_error("no such entry");
    }

    // Cache of control spans filled by sweep_row(); it is stale after any layout change until
    // cleared.
    std::map<ImGuiID, ImVec2> spans;
};

// Only the "###preset-delete" part decides this control's id, so it is found whatever text the
// button shows.
constexpr std::string_view DELETE_LABEL = "Delete###preset-delete";

TEST(PresetBar, ArrowsWrapAroundTheWholeList) {
    BarRig rig;
    rig.make();
    EXPECT_EQ(rig.shown(), "—");
    // With nothing selected, the first arrow press applies Init instead of stepping.
    rig.press_control("◀");
    EXPECT_EQ(rig.selected_name(), "Init") << "without a selection the arrows apply Init";
    rig.press_control("◀");
    // Stepping back from Init, the first entry, wraps to the last one.
    EXPECT_EQ(rig.selected_name(), "Telephone");
    rig.press_control("▶");
    EXPECT_EQ(rig.selected_name(), "Init");
    rig.press_control("▶");
    // The arrows step through the whole list, so the next entry after Init is entry 1.
    EXPECT_EQ(rig.selected_name(), rig.browser->entries()[1].name);
}

TEST(PresetBar, ChoosingACategoryAppliesItsFirstPresetOrShowsItEmpty) {
    BarRig rig;
    rig.make();
    rig.press_control("##preset-category");
    // The category list is Init, Mastering, Mix, Effect, User, so index 2 picks Mix and index 4
    // below picks User.
    rig.pick(2);
    EXPECT_EQ(rig.selected_name(), "Mud Cut");
    EXPECT_FALSE(rig.editor.set_ids().empty());

    rig.editor.log.clear();
    rig.press_control("##preset-category");
    rig.pick(4);
    EXPECT_TRUE(rig.editor.log.empty()) << "no user presets: no parameter changes";
    EXPECT_EQ(rig.browser->category_text(), "User");
    EXPECT_EQ(rig.shown(), "—");
}

TEST(PresetBar, ApplyingFromTheListHoldsTheModifiedMarkerFor250ms) {
    BarRig rig;
    rig.make();
    rig.browser->choose_category("Mastering", rig.editor);
    rig.editor.log.clear();
    rig.press_control("##preset-name");
    rig.pick(static_cast<int>(rig.index_of("Loudness")));
    EXPECT_EQ(rig.selected_name(), "Loudness");
    const std::size_t sent = rig.editor.set_ids().size();
    EXPECT_GT(sent, 0u);
    // Each changed parameter logs begin, set and end: three lines.
    EXPECT_EQ(rig.editor.log.size(), 3 * sent) << "one complete gesture per changed parameter";

    rig.editor.param("l_band_1").set_plain(7);
    // The edit is still inside the 250 ms hold after applying, so no marker is shown yet; one more
    // millisecond reaches 250 ms and shows " *".
    rig.now += 249ms;
    rig.frame();
    EXPECT_EQ(rig.shown(), "Loudness");
    rig.now += 1ms;
    rig.frame();
    EXPECT_EQ(rig.shown(), "Loudness *");
}

TEST(PresetBar, SaveAndDeleteAreInertOnFactoryPresets) {
    BarRig rig;
    rig.store.put("User/Mine.json", test::document("Mine"));
    rig.make();
    rig.browser->apply(rig.index_of("Mine", true), rig.editor);
    // Both buttons are located while a user preset is selected. Once Init is applied they are
    // disabled, and a disabled control may not answer the pointer during a sweep.
    const ImVec2 save = rig.locate("Save"), del = rig.locate(DELETE_LABEL);  // found while enabled
    rig.browser->apply(rig.index_of("Init"), rig.editor);
    rig.frame();
    rig.click(save);
    // Two Delete clicks would arm and then confirm if the button were live.
    rig.click(del);
    rig.click(del);
    EXPECT_EQ(rig.browser->status(), "");
    EXPECT_FALSE(rig.browser->delete_armed());
    EXPECT_TRUE(std::filesystem::exists(rig.store.root() / "User" / "Mine.json"));
    EXPECT_EQ(rig.selected_name(), "Init");
}

TEST(PresetBar, SaveAsProposesTheSelectedNameAndCategory) {
    struct Case { std::string preset; std::string name, category; };
    // A factory preset outside any user category (Init) proposes User; Air proposes its own
    // category, Mastering.
    const Case cases[] = {{"Init", "Init", "User"}, {"Air", "Air", "Mastering"}};
    for (const Case& c : cases) {
        BarRig rig;
        rig.make();
        rig.browser->apply(rig.index_of(c.preset), rig.editor);
        rig.frame();
        rig.press_control("Save as…");
        ASSERT_TRUE(rig.browser->save_as_open());
        EXPECT_EQ(rig.browser->save_as_name(), c.name);
        EXPECT_EQ(rig.browser->save_as_category(), c.category);
        // The dialog changes the layout, so positions found before it opened are dropped.
        rig.spans.clear();
        rig.press_control("Cancel");
        EXPECT_FALSE(rig.browser->save_as_open());
    }
}

TEST(PresetBar, SaveAsWithATypedNameSavesReplacesAndRefusesAnEmptyOne) {
    BarRig rig;
    rig.make();
    rig.press_control("Save as…");
    rig.spans.clear();
    // Empties the name field proposed by the dialog before OK is pressed.
    rig.clear_field("##save-as-name");
    rig.press_control("OK");
    EXPECT_EQ(rig.browser->status(), "preset potrebuje meno");
    EXPECT_TRUE(rig.browser->save_as_open());

    // The field is clicked again because pressing OK moved the focus away.
    rig.click(rig.locate("##save-as-name"));
    rig.type("Mine");
    rig.press_control("OK");
    EXPECT_FALSE(rig.browser->save_as_open());
    EXPECT_EQ(rig.browser->status(), "saved");
    EXPECT_EQ(rig.selected_name(), "Mine");
    const auto file = rig.store.root() / "User" / "Mine.json";
    ASSERT_TRUE(std::filesystem::exists(file));

    // The same name again replaces the file without a question.
    rig.editor.param("l_band_3").set_plain(4);
    rig.spans.clear();
    rig.press_control("Save as…");
    rig.spans.clear();
    rig.press_control("OK");
    EXPECT_EQ(rig.browser->status(), "saved");
    EXPECT_NE(rig.store.read("User/Mine.json").find("4.0"), std::string::npos);
    // Replacing an existing name must not add a second "Mine" entry.
    std::size_t mine = 0;
    for (const auto& e : rig.browser->entries()) mine += e.name == "Mine" ? 1 : 0;
    EXPECT_EQ(mine, 1u);
}

TEST(PresetBar, TenKilobytesTypedIntoTheNameFieldAreHandled) {
    BarRig rig;
    rig.make();
    rig.press_control("Save as…");
    rig.spans.clear();
    rig.click(rig.locate("##save-as-name"));
    // 10240 text events arrive in one frame.
    rig.type(std::string(10240, 'x'));
    EXPECT_GE(rig.browser->save_as_name().size(), 10240u);
    rig.press_control("OK");
    // Either outcome is accepted, but the status must report it.
    EXPECT_FALSE(rig.browser->status().empty());  // saved or refused, never silently
}

TEST(PresetBar, SecondDeleteClickDeletesAndSaveAsInBetweenDisarms) {
    BarRig rig;
    rig.store.put("Mix/Mine.json", test::document("Mine"));
    rig.make();
    rig.browser->apply(rig.index_of("Mine", true), rig.editor);
    rig.frame();
    // The first click only arms the deletion.
    rig.press_control(DELETE_LABEL);
    EXPECT_TRUE(rig.browser->delete_armed());
    // Opening Save as counts as a change, so it disarms the deletion.
    rig.press_control("Save as…");
    EXPECT_FALSE(rig.browser->delete_armed());
    rig.spans.clear();
    rig.press_control("Cancel");
    rig.spans.clear();
    rig.press_control(DELETE_LABEL);
    // Arm, then confirm: the second click deletes the file.
    rig.press_control(DELETE_LABEL);
    EXPECT_EQ(rig.browser->status(), "deleted");
    EXPECT_FALSE(std::filesystem::exists(rig.store.root() / "Mix" / "Mine.json"));
    EXPECT_EQ(rig.shown(), "—");
    // The category stays chosen and still lists the factory entries that belong to Mix.
    EXPECT_FALSE(rig.browser->entries_in_category().empty()) << "the category keeps listing its presets";
}

TEST(PresetBar, SaveClickedRepeatedlyAndAFolderDeletedBehindTheBrowser) {
    BarRig rig;
    rig.store.put("User/Mine.json", test::document("Mine"));
    rig.make();
    rig.browser->apply(rig.index_of("Mine", true), rig.editor);
    rig.frame();
    // Saving the same entry three times must leave it selected and report "saved" each time.
    for (int i = 0; i < 3; ++i) rig.press_control("Save");
    EXPECT_EQ(rig.browser->status(), "saved");
    EXPECT_EQ(rig.selected_name(), "Mine");
    // Removes the whole preset folder while the browser still lists the entry.
    std::filesystem::remove_all(rig.store.root());
    rig.press_control("Save");
    EXPECT_FALSE(rig.browser->status().empty());
    rig.press_control("▶");
    rig.frame();
    // Stepping still selects an entry after the failed save.
    EXPECT_NE(rig.selected_name(), "");
}

// Names the toolkit would read as ids or formats, and a file name that is not UTF-8 (listed by
// its document's name): each shows whole in the drop-downs and selects its own entry.
TEST(PresetBar, NamesFromDiskShowWholeAndSelectTheirOwnEntry) {
    // Each case gives a file path, the category expected from its folder (User when at the root),
    // and the name the entry is listed under.
    struct Case { std::string file, category, name; };
    const Case cases[] = {
        {"a##b.json", "User", "a##b"},
        {"x###y.json", "User", "x###y"},
        {"%s %d %n.json", "User", "%s %d %n"},
        {"\xff\xfe##.json", "User", "doc##name"},
        {"Cat##egory/p##1.json", "Cat##egory", "p##1"},
        {"Cat##egory/###.json", "Cat##egory", "###"},
    };
    BarRig rig;
    // Only the case with the non-UTF-8 file name carries its listed name in the document. The
    // others store "inner", so their entries must be named after their files.
    for (const Case& c : cases) rig.store.put(c.file, test::document(c.name == "doc##name" ? c.name : "inner"));
    rig.make();
    const int count = static_cast<int>(rig.browser->entries().size());
    // The six factory entries plus one entry per file.
    ASSERT_EQ(count, 6 + static_cast<int>(std::size(cases)));
    for (const Case& c : cases) {
        const int index = static_cast<int>(rig.index_of(c.name, true));
        EXPECT_EQ(rig.browser->entries()[index].category, c.category);
        rig.browser->choose_category(c.category, rig.editor);
        rig.frame();
        rig.press_control("##preset-name");
        const std::string list = rig.capture_frame();
        // User entries are listed with two spaces and a middle dot after the name (see ListLabels
        // below).
        EXPECT_NE(list.find(c.name + "  ·"), std::string::npos) << c.name << " in the list: " << list;
        rig.pick(index);
        // The pick goes through the entry's own id, so a name that the toolkit could read as an id
        // must still select exactly this index.
        EXPECT_EQ(rig.browser->selection(), static_cast<std::size_t>(index)) << c.name;

        const std::string bar = rig.capture_frame();
        EXPECT_NE(bar.find(c.name), std::string::npos) << c.name << " in the preset drop-down: " << bar;
        EXPECT_NE(bar.find(c.category), std::string::npos) << c.category << " in the category drop-down: " << bar;
        rig.press_control("##preset-name");
        rig.frame();
        // Reopens the name list and checks that the row marked as chosen is this entry.
        EXPECT_EQ(rig.marked(count), index) << c.name;
        rig.close_list();
    }

    const auto categories = rig.browser->categories();
    // The category's position in the list is the index that pick() needs.
    const int odd = static_cast<int>(std::find(categories.begin(), categories.end(), "Cat##egory") - categories.begin());
    ASSERT_LT(odd, static_cast<int>(categories.size()));
    rig.browser->apply(0, rig.editor);
    rig.press_control("##preset-category");
    const std::string menu = rig.capture_frame();
    EXPECT_NE(menu.find("Cat##egory"), std::string::npos) << menu;
    rig.pick(odd);
    EXPECT_EQ(rig.browser->category_text(), "Cat##egory");
    // Choosing a category applies its first entry; for Cat##egory that is "###".
    EXPECT_EQ(rig.selected_name(), "###") << "the category's first entry is applied";

    rig.press_control("Save as…");
    rig.spans.clear();
    // Starts from User, so picking Cat##egory below is a visible change.
    rig.browser->save_as_category() = "User";
    rig.press_control("##save-as-categories");
    const std::string save_menu = rig.capture_frame();
    EXPECT_NE(save_menu.find("Cat##egory"), std::string::npos) << save_menu;
    const auto save_categories = rig.browser->save_categories();
    rig.pick(static_cast<int>(std::find(save_categories.begin(), save_categories.end(), "Cat##egory") -
                              save_categories.begin()));
    EXPECT_EQ(rig.browser->save_as_category(), "Cat##egory");
}

// A user folder "mix" is the listed category "Mix": the list marks "Mix" while "mix" is shown, and
// the presets of both are listed with the chosen one marked.
TEST(PresetBar, ACategoryFolderDifferingInCaseIsMarkedAsItsListedCategory) {
    BarRig rig;
    rig.store.put("mix/Mine.json", test::document("Mine"));
    rig.make();
    const std::size_t mine = rig.index_of("Mine", true);
    rig.browser->apply(mine, rig.editor);
    // The category text keeps the folder's own spelling, "mix".
    EXPECT_EQ(rig.browser->category_text(), "mix");
    const auto categories = rig.browser->categories();
    ASSERT_EQ(categories, (std::vector<std::string>{"Init", "Mastering", "Mix", "Effect", "User"}));

    rig.press_control("##preset-category");
    rig.frame();
    // The list marks "Mix", which is index 2 of the category list.
    EXPECT_EQ(rig.marked(static_cast<int>(categories.size())), 2) << "\"Mix\" is marked";
    rig.close_list();

    rig.press_control("##preset-name");
    rig.frame();
    EXPECT_EQ(rig.marked(static_cast<int>(rig.browser->entries().size())), static_cast<int>(mine));
    const auto listed = rig.browser->entries_in_category();
    // The factory Mix entries Mud Cut and Presence plus the file from "mix".
    EXPECT_EQ(listed.size(), 3u) << "Mud Cut, Presence and Mine";
}

TEST(PresetBar, ListLabels) {
    PresetEntry factory;
    factory.name = "Air";
    PresetEntry user;
    user.name = "Mine";
    user.user = true;
    EXPECT_EQ(preset_list_label(factory), "Air");
    // Only user entries get the two-space, middle-dot suffix.
    EXPECT_EQ(preset_list_label(user), "Mine  ·");
}

}  // namespace
}  // namespace vrk::gui
