// The preset list: root folder choice, what a folder scan takes and leaves, the sort order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "preset_fixture.hpp"
#include "vrk-common/preset/preset_store.hpp"

namespace vrk {
namespace {

namespace fs = std::filesystem;
using test::product_spec;
using test::TempStore;

// Sets or clears environment variables for one test and puts the old values back.
class EnvGuard {
public:
    // Only variables that are set at construction are saved; an unset one is recorded by its
    // absence from saved_.
    EnvGuard() {
        for (const char* name : NAMES)
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
    }
    // All three are unset first and only the saved ones are set again, so a variable that was
    // unset before the test ends unset.
    ~EnvGuard() {
        for (const char* name : NAMES) ::unsetenv(name);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    // std::nullopt unsets the variable, while an empty string sets it to empty; the table tests
    // both cases separately.
    static void set(const char* name, const std::optional<std::string>& value) {
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }

private:
    static constexpr const char* NAMES[] = {"APPDATA", "XDG_DATA_HOME", "HOME"};
    std::vector<std::pair<std::string, std::string>> saved_;
};

// Each row shows which variable wins. APPDATA is used only when it is absolute; otherwise
// XDG_DATA_HOME is used when it is absolute; otherwise HOME/.local/share is used. For example,
// {"relative", "/x/data", "/h"} gives /x/data/KUV/VRK-H47/presets, and a relative HOME with
// nothing better gives no root.
TEST(PresetsDir, BaseFolderFromTheEnvironment) {
    using V = std::optional<std::string>;
    const struct {
        V appdata, xdg, home;
        std::string expected;  // empty: no root
    } table[] = {
        {"/a/roaming", "/x/data", "/h", "/a/roaming/KUV/VRK-H47/presets"},
        {"", "/x/data", "/h", "/x/data/KUV/VRK-H47/presets"},
        {"relative", "/x/data", "/h", "/x/data/KUV/VRK-H47/presets"},
        {std::nullopt, "rel/data", "/h", "/h/.local/share/KUV/VRK-H47/presets"},
        {std::nullopt, "", "/h", "/h/.local/share/KUV/VRK-H47/presets"},
        {std::nullopt, std::nullopt, "/h", "/h/.local/share/KUV/VRK-H47/presets"},
        {std::nullopt, std::nullopt, std::nullopt, ""},
        {"", "", "", ""},
        {"tmp", "x", "home", ""},
    };
    EnvGuard guard;
    // Every row sets all three variables, so no row inherits a value left behind by the row before
    // it.
    for (const auto& row : table) {
        EnvGuard::set("APPDATA", row.appdata);
        EnvGuard::set("XDG_DATA_HOME", row.xdg);
        EnvGuard::set("HOME", row.home);
        const auto dir = presets_dir(product_spec());
        if (row.expected.empty()) {
            ASSERT_FALSE(dir.has_value());
            EXPECT_TRUE(dir.error().starts_with("priečinok presetov: ")) << dir.error();
            // Saving has nowhere to go, and the list still offers Init and the factory presets.
            const auto saved = save_preset_in_store(product_spec(), "Mix", "x", {});
            // Saving fails with the same text that presets_dir gives, so the caller sees why there
            // is no root.
            ASSERT_FALSE(saved.has_value());
            EXPECT_EQ(saved.error(), dir.error());
            // Six entries are Init plus the five factory presets checked by name in
            // FactoryEntriesFirstThenSortedUserFiles.
            EXPECT_EQ(list_presets(product_spec()).size(), 6u);
        } else {
            ASSERT_TRUE(dir.has_value()) << row.expected;
            EXPECT_EQ(dir->string(), row.expected);
        }
    }
}

// Factory entries are dropped, and user entries keep their list order as "category/name".
std::vector<std::string> user_names(const std::vector<PresetEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        if (e.user) out.push_back(e.category + "/" + e.name);
    return out;
}

// A file at the root gets category "User" and takes its name from the file stem; a subfolder's
// name overrides the category stored in the document.
TEST(PresetList, FactoryEntriesFirstThenSortedUserFiles) {
    TempStore store;
    store.put("b.json", test::document("doc name ignored"));
    store.put("User/A.json", test::document("A"));
    store.put("Mix/Zz.json", test::document("Zz", 1.0f, "Other"));  // the folder decides the category
    store.put("mix2/a.json", test::document("a"));
    const auto entries = list_presets(product_spec());
    // There are 6 factory entries plus 4 user files.
    ASSERT_EQ(entries.size(), 10u);
    const char* factory[] = {"Init", "Air", "Loudness", "Mud Cut", "Presence", "Telephone"};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(entries[i].name, factory[i]);
    // Categories compare without case, giving "mix" < "mix2" < "user", so the root file b.json
    // sorts inside User after A.
    EXPECT_EQ(user_names(entries), (std::vector<std::string>{"Mix/Zz", "mix2/a", "User/A", "User/b"}));
    EXPECT_EQ(entries[9].path, store.root() / "b.json");
    EXPECT_TRUE(entries[9].user);
    // The entry name comes from the file stem "b", but the loaded preset keeps the name written in
    // the document.
    EXPECT_EQ(entries[9].preset.name, "doc name ignored");
}

// Only "*.json" files one level deep that read as this plug-in's presets are listed; nothing
// in the folder can block the scan or make it read more than the size limit.
TEST(PresetList, HostileFolderShapes) {
    TempStore store;
    const fs::path root = store.root();
    store.put("good.json", test::document("good"));
    store.put("CAPS.JSON", test::document("caps"));
    // Dot-prefixed ".tmp" leftovers are not listed, even though they hold valid presets.
    store.put(".good.json.tmp", test::document("leftover"));
    store.put(".good.json.3.tmp", test::document("leftover"));
    store.put("notes.txt", "hello");
    store.put("empty.json", "");
    store.put("garbage.json", "{\"format\":");
    store.put("bom.json", "\xEF\xBB\xBF" + test::document("bom"));
    store.put("foreign.json", R"({"format":"kuv-preset","format_version":1,"plugin":"x.y","name":"f","params":{}})");
    // The 18 characters of "format_version":1 are swapped for version 7, so a document from a
    // newer format is skipped.
    store.put("newer.json", std::string(test::document("n")).replace(test::document("n").find("\"format_version\":1"), 18,
                                                                       "\"format_version\":7"));
    store.put("badtag.json", R"({"format":"kuv-preset","format_version":1,"plugin":")" VRK_H47_PLUGIN_ID
                             R"(","name":"t","params":{"os":{"u8":1}}})");
    store.put("latin1.json", "{\"format\":\"kuv-preset\",\"format_version\":1,\"plugin\":\"" VRK_H47_PLUGIN_ID
                             "\",\"name\":\"\xE9\",\"params\":{}}");
    store.put(".hidden/h.json", test::document("hidden"));
    store.put("Deep/ok.json", test::document("ok"));
    store.put("Deep/deeper/no.json", test::document("no"));
    store.put(std::string("Bad\xFF" "Folder/x.json"), test::document("x"));
    // The file stem is not UTF-8, so the entry uses the document's own name instead.
    store.put(std::string("\xFE.json"), test::document("From Document"));
    // Reading /dev/zero never reaches end of file, and opening the FIFO below for reading would
    // wait for a writer; the scan must finish anyway.
    fs::create_symlink("/dev/zero", root / "zero.json");
    fs::create_symlink(root / "missing-target.json", root / "dangling.json");  // deleted before reading
    ASSERT_EQ(::mkfifo((root / "fifo.json").c_str(), 0644), 0);
    {
        std::ofstream(root / "huge.json").put('{');
        // The sparse 2 GiB file takes almost no disk space but reports a size far above the limit.
        fs::resize_file(root / "huge.json", std::uintmax_t{2} << 30);  // sparse 2 GiB
    }
    fs::create_directories(root / "folder.json");

    ScanCounters counters;
    const auto entries = all_presets(product_spec(), root, &counters);
    EXPECT_EQ(user_names(entries), (std::vector<std::string>{"Deep/ok", "User/From Document", "User/good"}));
    std::uint64_t small_files = 0;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file() && item.file_size() < 4096) small_files += item.file_size();
    // Small regular files may all be read in full, while every larger or endless source together
    // may add at most MAX_PRESET_FILE_BYTES + 1 bytes.
    EXPECT_LE(counters.bytes_read, small_files + MAX_PRESET_FILE_BYTES + 1);
}

TEST(PresetList, FileJustOverTheLimitIsLeftOut) {
    TempStore store;
    std::string doc = test::document("fits");
    // The spaces go before the closing brace, so the JSON stays valid; the document grows to
    // exactly MAX_PRESET_FILE_BYTES.
    doc.insert(doc.size() - 1, MAX_PRESET_FILE_BYTES - doc.size(), ' ');
    ASSERT_EQ(doc.size(), MAX_PRESET_FILE_BYTES);
    store.put("fits.json", doc);
    store.put("over.json", doc + " ");
    ScanCounters counters;
    EXPECT_EQ(user_names(all_presets(product_spec(), store.root(), &counters)),
              std::vector<std::string>{"User/fits"});
    // fits.json is read in full, and over.json costs at most MAX_PRESET_FILE_BYTES + 1 bytes,
    // which is enough to see that it is too long.
    EXPECT_LE(counters.bytes_read, 2 * MAX_PRESET_FILE_BYTES + 1);
}

TEST(PresetList, RootThatIsAFileOrMissingGivesTheFactoryList) {
    TempStore store;
    EXPECT_EQ(list_presets(product_spec()).size(), 6u);  // root does not exist
    fs::create_directories(store.root().parent_path());
    // The parent folder must exist before a plain file can be written where the root folder should
    // be.
    std::ofstream(store.root()) << "not a folder";
    EXPECT_EQ(list_presets(product_spec()).size(), 6u);
    const auto saved = save_preset_in_store(product_spec(), "Mix", "x", {});
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with("priečinok presetov: ")) << saved.error();
}

PresetEntry user_entry(std::string category, std::string name) {
    // The fields are name, category, preset, path and user, in that order; path is the same fixed
    // value for every test entry.
    return {std::move(name), std::move(category), Preset{}, fs::path("/x"), true};
}

// Full Unicode lower-casing, then byte-wise order; equal keys keep their scan order.
TEST(ComparePresets, SortTable) {
    const std::vector<std::pair<std::string, std::string>> scanned = {
        {"User", "b"},         {"User", "İstanbul"}, {"User", "iz"},   {"User", "Istanbul"},
        {"User", "ΣΑΣ"},       {"User", "σασ"},      {"User", "σαρ"},  {"User", "ẞ"},
        {"User", "ss"},        {"User", "SS"},       {"User", "B"},    {"user", "a"},
        {"Ábc", "x"},          {"abc", "y"},         {"Mix", "Z"},     {"mix", "a"},
    };
    std::vector<PresetEntry> entries;
    for (const auto& [c, n] : scanned) entries.push_back(user_entry(c, n));
    // stable_sort keeps the scan order for equal keys, so "User/b" stays before "User/B" and
    // "User/ss" before "User/SS".
    std::stable_sort(entries.begin(), entries.end(), compare_user_presets);
    std::vector<std::string> got;
    for (const auto& e : entries) got.push_back(e.category + "/" + e.name);
    // Lower-cased bytes decide the order. "İstanbul" becomes i plus U+0307 (byte 0xCC), which
    // sorts after "iz". The final sigma in "σας" (0xCF 0x82) falls between ρ (0x81) and σ (0x83).
    // "ẞ" becomes ß (0xC3 0x9F), which sorts after "ss". "á" (0xC3) puts "Ábc" after every ASCII
    // category.
    const std::vector<std::string> expected = {
        "abc/y",  "mix/a",      "Mix/Z",  "user/a", "User/b",   "User/B",   "User/Istanbul", "User/iz",
        "User/İstanbul", "User/ss", "User/SS", "User/ẞ", "User/σαρ", "User/ΣΑΣ", "User/σασ", "Ábc/x",
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(lower_case("ΣΑΣ"), "σας");
    EXPECT_EQ(lower_case("İ"), "i\xCC\x87");
    EXPECT_EQ(lower_case("ẞ"), "ß");
}

TEST(ComparePresets, RootFileAndUserFolderFileTieInScanOrder) {
    TempStore store;
    store.put("b.json", test::document("root b"));
    store.put("User/B.json", test::document("folder B"));
    store.put("User/A.json", test::document("A"));
    const auto entries = list_presets(product_spec());
    // The root file b.json and User/B.json both lower-case to "user/b", and the root file keeps
    // its place first in scan order.
    EXPECT_EQ(user_names(entries), (std::vector<std::string>{"User/A", "User/b", "User/B"}));
}

}  // namespace
}  // namespace vrk
