// Saving and deleting user presets: where files go, and that a failed save changes nothing.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <functional>

#include "preset_fixture.hpp"
#include "vrk-common/preset/preset_json.hpp"
#include "vrk-common/preset/preset_store.hpp"

namespace vrk {
namespace {

namespace fs = std::filesystem;
using test::product_spec;
using test::TempStore;

// Init's values with only l_band_1 changed, so a saved capture can be told apart from Init. Power
// stays in this map for the save to exclude.
ParamValues values(float band1 = 2.5f) {
    ParamValues v = product_spec().default_values();
    v["l_band_1"] = PresetValue{band1};
    return v;
}

// Every file below `dir`, as relative paths (temporary files included).
std::vector<std::string> files_below(const fs::path& dir) {
    // The error_code overloads make a missing or unreadable folder give an empty or partial list
    // instead of throwing. Hidden temporary files are listed too.
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (!it->is_directory()) out.push_back(it->path().lexically_relative(dir).string());
    // Sorting makes the listing comparable with literal vectors, whatever order the directory
    // gives.
    std::sort(out.begin(), out.end());
    return out;
}

// The category is trimmed to "Mix", and ':' and '?' in the name become '_'. The sanitised name is
// stored in the document too, and the file holds exactly the writer's text for it.
TEST(SavePreset, WritesTheCaptureUnderTheSanitisedNames) {
    TempStore store;
    const auto path = save_preset_in_store(product_spec(), " Mix ", "My:Preset?", values());
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, store.root() / "Mix" / "My_Preset_.json");
    const auto doc = parse_preset(product_spec(), store.read("Mix/My_Preset_.json"));
    ASSERT_TRUE(doc.has_value()) << doc.error();
    EXPECT_EQ(doc->name, "My_Preset_");
    EXPECT_EQ(doc->category, "Mix");
    EXPECT_EQ(doc->note, "");
    // The capture holds every parameter except power (66), even though only l_band_1 differs from
    // Init.
    EXPECT_EQ(doc->params.size(), 66u);
    EXPECT_FALSE(doc->params.contains("power"));
    EXPECT_EQ(doc->params.at("l_band_1"), PresetValue{2.5f});
    EXPECT_EQ(store.read("Mix/My_Preset_.json"), *write_preset(*doc));
    EXPECT_EQ(files_below(store.root()), std::vector<std::string>{"Mix/My_Preset_.json"});
    // Listed under "Mix" beside the factory presets of that category.
    const auto entries = list_presets(product_spec());
    // The listing is the six factory entries followed by the user file, so the saved preset is at
    // index 6.
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[6].category, "Mix");
    EXPECT_EQ(entries[6].name, "My_Preset_");
}

TEST(SavePreset, NamesAndCategoriesTable) {
    const struct {
        // A non-empty file field gives the expected path below the root. An empty one means the
        // save must fail with exactly that error and leave the store empty.
        std::string category, name, file;  // file empty: the save fails with `error`
        std::string error;
    } table[] = {
        {"", "x", "User/x.json", ""},
        {"...", "x", "User/x.json", ""},
        {"Mix", "../x", "Mix/_x.json", ""},
        {"../Mix", "a/b", "_Mix/a_b.json", ""},
        {"Mix", "con", "Mix/_con.json", ""},
        {"a\x01" "b", "tab\there", "a_b/tab_here.json", ""},
        {"Mix", std::string(70, 'q'), "Mix/" + std::string(64, 'q') + ".json", ""},
        {"Mix", " .. ", "", "preset potrebuje meno"},
        {"Mix", "", "", "preset potrebuje meno"},
        {"Air", "Air", "Air/Air.json", ""},  // beside the factory entry, not over it
    };
    // Each row gets a fresh store, so only that row's file can appear below the root.
    for (const auto& row : table) {
        TempStore store;
        const auto path = save_preset_in_store(product_spec(), row.category, row.name, values());
        if (row.file.empty()) {
            ASSERT_FALSE(path.has_value()) << row.name;
            EXPECT_EQ(path.error(), row.error);
            // A refused name must not even leave a category folder behind.
            EXPECT_TRUE(files_below(store.root()).empty());
        } else {
            ASSERT_TRUE(path.has_value()) << row.name << ": " << path.error();
            EXPECT_EQ(*path, store.root() / row.file);
            EXPECT_EQ(files_below(store.root()), std::vector<std::string>{row.file});
        }
    }
}

// An existing folder is reused when its name matches the category ignoring case, so "MIX" goes
// into "mix". An empty category goes into an existing "user" folder the same way.
TEST(SavePreset, ReusesAFolderWhoseNameMatchesIgnoringCase) {
    TempStore store;
    store.put("mix/old.json", test::document("old"));
    store.put("user/u.json", test::document("u"));
    ASSERT_TRUE(save_preset_in_store(product_spec(), "MIX", "new", values()).has_value());
    ASSERT_TRUE(save_preset_in_store(product_spec(), "", "plain", values()).has_value());
    EXPECT_EQ(files_below(store.root()),
              (std::vector<std::string>{"mix/new.json", "mix/old.json", "user/plain.json", "user/u.json"}));
}

// A second save under the same names replaces the file's content instead of adding a numbered
// copy.
TEST(SavePreset, SavingTwiceReplacesTheFile) {
    TempStore store;
    ASSERT_TRUE(save_preset_in_store(product_spec(), "Mix", "x", values(1.0f)).has_value());
    ASSERT_TRUE(save_preset_in_store(product_spec(), "Mix", "x", values(-4.0f)).has_value());
    EXPECT_EQ(files_below(store.root()), std::vector<std::string>{"Mix/x.json"});
    EXPECT_EQ(parse_preset(product_spec(), store.read("Mix/x.json"))->params.at("l_band_1"), PresetValue{-4.0f});
}

TEST(SavePreset, NameTooLongForTheFileSystemLeavesNothingBehind) {
    TempStore store;
    std::string name;
    // Sixty-four four-byte sequences give a 256-byte name, too long for the file name.
    for (int i = 0; i < 64; ++i) name += "\xF0\x9F\x8E\xB5";  // 256 bytes
    const auto path = save_preset_in_store(product_spec(), "Long", name, values());
    ASSERT_FALSE(path.has_value());
    // The failure surfaces as a write error, and the category folder created for it must be
    // removed again.
    EXPECT_TRUE(path.error().starts_with("zápis: ")) << path.error();
    EXPECT_TRUE(files_below(store.root()).empty());
    EXPECT_FALSE(fs::exists(store.root() / "Long"));
}

// The non-finite check runs before the target is touched, so the existing file keeps its bytes and
// no temporary file appears.
TEST(SavePreset, NonFiniteValueIsRefusedAndNothingWritten) {
    TempStore store;
    store.put("Mix/x.json", "original");
    auto v = values();
    v["r_level"] = PresetValue{std::numeric_limits<float>::quiet_NaN()};
    const auto path = save_preset_in_store(product_spec(), "Mix", "x", v);
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error(), "zápis: hodnota parametra r_level nie je konečné číslo");
    EXPECT_EQ(store.read("Mix/x.json"), "original");
    EXPECT_EQ(files_below(store.root()), std::vector<std::string>{"Mix/x.json"});
}

// Lowers the file-size limit for the duration of a test; writes beyond it fail with EFBIG.
class FileSizeLimit {
public:
    // Only the soft limit is lowered. Ignoring SIGXFSZ matters because by default that signal
    // would end the test process when a write crosses the limit; with it ignored the write fails
    // instead.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    // Restores the saved limit and signal handler, so later tests can write files of any size.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

// Three ways to fail at different steps: the write, the rename and the folder creation. Each must
// leave the original file and the set of files unchanged, and give an error with a step prefix and
// detail.
TEST(SavePreset, FailedSavesLeaveTheTargetAndNoTemporaryFile) {
    const std::string original = "original bytes of the preset";
    struct Shape {
        const char* what;
        std::function<void(const TempStore&)> prepare;
        std::string category;
        std::string error_prefix;
    };
    const Shape shapes[] = {
        {"write cut by the file-size limit", [](const TempStore&) {}, "User", "zápis: "},
        {"rename onto a directory",
         [](const TempStore& s) { fs::create_directories(s.root() / "Dir" / "x.json" / "inside"); }, "Dir", "zápis: "},
        {"category path is a file", [](const TempStore& s) { s.put("Flat", "a file"); }, "Flat",
         "priečinok presetov: "},
    };
    for (const auto& shape : shapes) {
        TempStore store;
        store.put("User/x.json", original);
        shape.prepare(store);
        const auto before = files_below(store.root());
        std::expected<fs::path, std::string> path;
        {
            // The limit lives only in this block. It applies to the User shape, and only while the
            // save runs, so the setup writes before it and the checks after it are not cut.
            std::optional<FileSizeLimit> limit;
            // 100 bytes is far less than a full 66-parameter document, so the temporary file's
            // write is cut short.
            if (shape.category == "User") limit.emplace(100);
            path = save_preset_in_store(product_spec(), shape.category, "x", values());
        }
        ASSERT_FALSE(path.has_value()) << shape.what;
        EXPECT_TRUE(path.error().starts_with(shape.error_prefix)) << shape.what << ": " << path.error();
        // The message must carry detail beyond the prefix, not just the prefix.
        EXPECT_GT(path.error().size(), shape.error_prefix.size()) << shape.what;
        EXPECT_EQ(store.read("User/x.json"), original) << shape.what;
        EXPECT_EQ(files_below(store.root()), before) << shape.what;
    }
}

TEST(SavePreset, SymlinkPlantedAtTheTemporaryNameIsNotFollowed) {
    TempStore store;
    const fs::path victim = store.base() / "victim.txt";
    std::ofstream(victim) << "precious";
    store.put("User/keep.json", test::document("keep"));
    fs::create_symlink(victim, store.root() / "User" / ".x.json.tmp");
    const auto path = save_preset_in_store(product_spec(), "User", "x", values());
    ASSERT_TRUE(path.has_value()) << path.error();
    std::ifstream in(victim);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "precious");
    EXPECT_TRUE(fs::is_symlink(store.root() / "User" / ".x.json.tmp"));
    EXPECT_EQ(files_below(store.root()), (std::vector<std::string>{"User/.x.json.tmp", "User/keep.json", "User/x.json"}));
    EXPECT_TRUE(parse_preset(product_spec(), store.read("User/x.json")).has_value());
}

// Overwriting targets the listed entry's own path even when sanitising would give another name,
// such as "a:b.json" or "trailing .json". A file at the root lists and saves as category User.
TEST(SavePresetOver, WritesTheEntrysOwnFile) {
    for (const char* file : {"a:b.json", "trailing .json", "User/x.json"}) {
        TempStore store;
        store.put(file, test::document("old", 1.0f));
        auto entries = list_presets(product_spec());
        ASSERT_EQ(entries.size(), 7u) << file;
        const auto path = save_preset_over(product_spec(), entries[6], values(-7.0f));
        ASSERT_TRUE(path.has_value()) << path.error();
        EXPECT_EQ(*path, store.root() / file);
        EXPECT_EQ(files_below(store.root()), std::vector<std::string>{file});
        const auto doc = parse_preset(product_spec(), store.read(file));
        ASSERT_TRUE(doc.has_value());
        EXPECT_EQ(doc->params.at("l_band_1"), PresetValue{-7.0f});
        EXPECT_EQ(doc->name, entries[6].name);
        EXPECT_EQ(doc->category, "User");
    }
    const auto factory = factory_presets(product_spec());
    // Factory entries have no file, so overwriting one is refused.
    EXPECT_FALSE(save_preset_over(product_spec(), factory[1], values()).has_value());
}

// The listing order here is the six factory entries, then Mix/a, Mix/b and the root file r.json,
// which the indices below rely on.
TEST(DeletePreset, RemovesTheFileThenAnEmptyCategoryFolderButNeverTheRoot) {
    TempStore store;
    store.put("Mix/a.json", test::document("a"));
    store.put("Mix/b.json", test::document("b"));
    store.put("r.json", test::document("r"));
    auto entries = list_presets(product_spec());
    ASSERT_EQ(entries.size(), 9u);
    // Factory entries cannot be deleted, and the refusal text is the same for each.
    EXPECT_EQ(delete_preset(store.root(), entries[0]).error(), "továrenský preset sa zmazať nedá");
    EXPECT_EQ(delete_preset(store.root(), entries[1]).error(), "továrenský preset sa zmazať nedá");
    ASSERT_TRUE(delete_preset(store.root(), entries[6]).has_value());
    EXPECT_TRUE(fs::exists(store.root() / "Mix"));
    // Deleting the last file of Mix also removes the folder that is now empty.
    ASSERT_TRUE(delete_preset(store.root(), entries[7]).has_value());
    EXPECT_FALSE(fs::exists(store.root() / "Mix"));
    const auto again = delete_preset(store.root(), entries[7]);
    ASSERT_FALSE(again.has_value());
    // Deleting a file that is already gone reports the system's no-such-file message.
    EXPECT_EQ(again.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
    ASSERT_TRUE(delete_preset(store.root(), entries[8]).has_value());
    // The root folder is never removed, even when its last preset goes.
    EXPECT_TRUE(fs::is_directory(store.root())) << "the root stays, empty";
    EXPECT_EQ(list_presets(product_spec()).size(), 6u);
}

// The user's library reached through links: deleting one preset deletes that file only. The
// link, its target and the target's other files stay, and the rest stays listed.
// A document written below the temporary base folder, outside the preset root.
void put_below_base(const TempStore& store, const fs::path& relative, std::string_view name) {
    const fs::path p = store.base() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << test::document(name);
}

// Each case builds links below base(), deletes one listed entry and checks four things. Only that
// file is gone. The link stays a link to an existing directory. The named files remain. The
// listing holds the factory six plus the kept entries.
TEST(DeletePreset, NeverUnlinksALinkedCategoryOrRoot) {
    struct Case {
        const char* what;
        std::function<void(const TempStore&)> build;  // files and links below base()
        // Relative to base(), the root is "KUV/VRK-H47/presets", which these link paths include.
        std::string link;                             // below base(): must stay a link
        std::string category, name;                   // the entry deleted
        std::vector<std::pair<std::string, std::string>> kept;  // category, name still listed
        std::vector<std::string> kept_files;                    // below base()
    };
    const Case cases[] = {
        {"category folder linked to a folder elsewhere",
         [&](const TempStore& s) {
             put_below_base(s, "library/a.json", "a");
             put_below_base(s, "library/b.json", "b");
             fs::create_directories(s.root());
             // The category folder is a directory symlink to a library outside the root.
             fs::create_directory_symlink(s.base() / "library", s.root() / "Shared");
         },
         "KUV/VRK-H47/presets/Shared", "Shared", "a", {{"Shared", "b"}}, {"library/b.json"}},
        {"linked category whose last preset goes",
         [&](const TempStore& s) {
             put_below_base(s, "library/a.json", "a");
             fs::create_directories(s.root());
             fs::create_directory_symlink(s.base() / "library", s.root() / "Shared");
         },
         "KUV/VRK-H47/presets/Shared", "Shared", "a", {}, {}},
        {"root linked to a synced folder, its last preset goes",
         [&](const TempStore& s) {
             put_below_base(s, "synced/r.json", "r");
             fs::create_directories(s.root().parent_path());
             // The preset root itself is a directory symlink, so emptying it must not remove or
             // replace the link.
             fs::create_directory_symlink(s.base() / "synced", s.root());
         },
         "KUV/VRK-H47/presets", "User", "r", {}, {}},
        {"root linked to a synced folder with more presets",
         [&](const TempStore& s) {
             put_below_base(s, "synced/r.json", "r");
             put_below_base(s, "synced/s.json", "s");
             fs::create_directories(s.root().parent_path());
             fs::create_directory_symlink(s.base() / "synced", s.root());
         },
         "KUV/VRK-H47/presets", "User", "r", {{"User", "s"}}, {"synced/s.json"}},
        {"link to the root inside the root",
         [&](const TempStore& s) {
             s.put("r.json", test::document("r"));
             s.put("s.json", test::document("s"));
             // A link back to the root makes every root file appear a second time under "Loop", so
             // s is listed under both User and Loop.
             fs::create_directory_symlink(s.root(), s.root() / "Loop");
         },
         "KUV/VRK-H47/presets/Loop", "Loop", "r", {{"User", "s"}, {"Loop", "s"}}, {"KUV/VRK-H47/presets/s.json"}},
    };
    for (const Case& c : cases) {
        TempStore store;
        c.build(store);
        const auto entries = list_presets(product_spec());
        const auto victim = std::find_if(entries.begin(), entries.end(),
                                         [&](const auto& e) { return e.category == c.category && e.name == c.name; });
        ASSERT_NE(victim, entries.end()) << c.what;
        ASSERT_TRUE(delete_preset(store.root(), *victim).has_value()) << c.what;
        // Only the deleted entry's file may be gone. Its path goes through the link, so the file
        // disappears from the target folder.
        EXPECT_FALSE(fs::exists(*victim->path)) << c.what;
        EXPECT_TRUE(fs::is_symlink(store.base() / c.link)) << c.what;
        EXPECT_TRUE(fs::is_directory(store.base() / c.link)) << c.what << ": the target is still there";
        for (const auto& file : c.kept_files) EXPECT_TRUE(fs::is_regular_file(store.base() / file)) << c.what;
        const auto after = list_presets(product_spec());
        // Six factory entries plus whatever user entries the case expects to remain.
        EXPECT_EQ(after.size(), 6 + c.kept.size()) << c.what;
        for (const auto& [category, name] : c.kept)
            EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                                    [&](const auto& e) { return e.category == category && e.name == name; }))
                << c.what << ": " << category << "/" << name;
    }
}

// After the last preset in a linked root is deleted, the link still stands. A later save with an
// empty category therefore lands in User inside the link's target.
TEST(DeletePreset, TheNextSaveGoesThroughALinkedRoot) {
    TempStore store;
    put_below_base(store, "synced/r.json", "r");
    fs::create_directories(store.root().parent_path());
    fs::create_directory_symlink(store.base() / "synced", store.root());
    const auto entries = list_presets(product_spec());
    ASSERT_EQ(entries.size(), 7u);
    ASSERT_TRUE(delete_preset(store.root(), entries[6]).has_value());
    ASSERT_TRUE(save_preset_in_store(product_spec(), "", "x", values()).has_value());
    EXPECT_TRUE(fs::is_regular_file(store.base() / "synced" / "User" / "x.json"));
}

}  // namespace
}  // namespace vrk
