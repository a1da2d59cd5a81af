// The preset list, save and delete over the per-user folder.
#include "vrk-common/preset/preset_store.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <numeric>

#include "preset_files.hpp"
#include "vrk-common/preset/preset_json.hpp"

namespace vrk {

namespace fs = std::filesystem;

namespace {

// Category given to presets lying directly in the root folder, and the fallback when a saved
// category sanitizes to empty.
constexpr std::string_view USER_CATEGORY = "User";

// Returns the variable as a path only when it is set, non-empty and absolute; a relative value
// such as "data" is rejected rather than resolved against the working directory.
std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    fs::path p(value);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

// The name of a file or folder as UTF-8 text; nothing when the bytes are not valid UTF-8.
std::optional<std::string> utf8_name(const fs::path& p) {
    std::string s = p.native();
    if (!is_valid_utf8(s)) return std::nullopt;
    return s;
}

}  // namespace

// Takes the first base that absolute_env accepts, in the order APPDATA, XDG_DATA_HOME, then
// HOME/.local/share. For example, with only HOME=/home/u set, the result is
// /home/u/.local/share/KUV/<folder>/presets. It fails with a message when none qualifies, and the
// folder is not created here.
std::expected<fs::path, std::string> presets_dir(const PresetSpec& preset_spec) {
    std::optional<fs::path> base = absolute_env("APPDATA");
    if (!base) base = absolute_env("XDG_DATA_HOME");
    if (!base) {
        if (auto home = absolute_env("HOME")) base = *home / ".local" / "share";
    }
    if (!base) return std::unexpected("priečinok presetov: nie je nastavený APPDATA, XDG_DATA_HOME ani HOME");
    return *base / "KUV" / preset_spec.folder / "presets";
}

// Builds the Init preset from the spec's default values and drops excluded parameter ids; without
// a default_values callback the parameter map stays empty.
Preset init_preset(const PresetSpec& preset_spec) {
    Preset p;
    p.plugin = preset_spec.plugin_id;
    p.name = "Init";
    p.category = "Init";
    p.note = "Default state.";
    if (preset_spec.default_values) {
        p.params = preset_spec.default_values();
        std::erase_if(p.params, [&](const auto& kv) { return preset_spec.is_excluded(kv.first); });
    }
    return p;
}

// Init comes first, then each embedded factory text in order. These entries have no path and user
// set to false, which save_preset_over and delete_preset use to refuse them. Any factory text that
// fails to parse aborts the process.
std::vector<PresetEntry> factory_presets(const PresetSpec& preset_spec) {
    std::vector<PresetEntry> entries;
    entries.reserve(preset_spec.factory_texts.size() + 1);
    entries.push_back({"Init", "Init", init_preset(preset_spec), std::nullopt, false});
    for (const auto text : preset_spec.factory_texts) {
        auto preset = parse_preset(preset_spec, text);
        if (!preset) {
            // A build-time invariant: the embedded documents are checked by the tests.
            std::fputs("továrenský preset musí byť platný\n", stderr);
            std::abort();
        }
        entries.push_back({preset->name, preset->category, std::move(*preset), std::nullopt, false});
    }
    return entries;
}

// Scans one level without recursing. Subfolders are returned to the caller. Each .json file that
// reads within MAX_PRESET_FILE_BYTES, is valid UTF-8 and parses becomes a user entry tagged with
// `category`. Other files are skipped silently, and a folder that cannot be opened yields neither
// entries nor subfolders.
std::vector<fs::path> scan_preset_folder(const PresetSpec& preset_spec, std::vector<PresetEntry>& entries,
                                         const fs::path& folder, std::string_view category, ScanCounters* counters) {
    std::vector<fs::path> folders;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return folders;
    // An increment error ends the scan but keeps the entries found so far.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& item = *it;
        std::error_code type_ec;
        if (item.is_directory(type_ec)) {
            folders.push_back(item.path());
            continue;
        }
        // Entries whose type cannot be read are skipped, as are files without the .json extension.
        if (type_ec || item.path().extension() != ".json") continue;
        auto text = preset_files::read_regular_file(item.path(), MAX_PRESET_FILE_BYTES,
                                                    counters ? &counters->bytes_read : nullptr);
        if (!text || !is_valid_utf8(*text)) continue;
        auto preset = parse_preset(preset_spec, *text);
        if (!preset) continue;
        // The displayed name is the file stem, so a renamed file shows its new name; the name
        // inside the document is used only when the stem is not valid UTF-8.
        std::string name = utf8_name(item.path().stem()).value_or(preset->name);
        entries.push_back({std::move(name), std::string(category), std::move(*preset), item.path(), true});
    }
    return folders;
}

// Folds case with ICU's root locale so the result does not depend on the user's locale, e.g.
// "ÉTUDE" becomes "étude"; comparing the folded UTF-8 strings then gives byte order.
std::string lower_case(std::string_view text) {
    const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    std::string out;
    icu::UnicodeString lower(u);
    lower.toLower(icu::Locale::getRoot());
    lower.toUTF8String(out);
    return out;
}

// Orders by folded category, then folded name; all_presets computes the same keys up front instead
// of calling this per comparison.
bool compare_user_presets(const PresetEntry& a, const PresetEntry& b) {
    const auto ca = lower_case(a.category), cb = lower_case(b.category);
    if (ca != cb) return ca < cb;
    return lower_case(a.name) < lower_case(b.name);
}

// Factory entries keep their fixed order at the front, and user entries follow sorted. Root-level
// files go to "User", and each subfolder whose name is UTF-8 and does not start with a dot becomes
// a category named after that folder. Deeper levels are not scanned.
std::vector<PresetEntry> all_presets(const PresetSpec& preset_spec, const fs::path& root, ScanCounters* counters) {
    std::vector<PresetEntry> entries = factory_presets(preset_spec);
    std::vector<PresetEntry> user;
    for (const auto& sub : scan_preset_folder(preset_spec, user, root, USER_CATEGORY, counters)) {
        const auto name = utf8_name(sub.filename());
        if (!name || name->starts_with('.')) continue;
        scan_preset_folder(preset_spec, user, sub, *name, counters);
    }
    // Sort keys once; equal keys keep the scan order.
    std::vector<std::pair<std::string, std::string>> keys;
    // Each entry is folded once here, so the sort does not run ICU folding on every comparison.
    keys.reserve(user.size());
    for (const auto& e : user) keys.emplace_back(lower_case(e.category), lower_case(e.name));
    std::vector<std::size_t> order(user.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting indices with stable_sort keeps scan order for keys that fold to the same text, e.g.
    // "Pad" and "pad".
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    for (const auto i : order) entries.push_back(std::move(user[i]));
    return entries;
}

// When no store folder can be resolved, only the factory presets are listed.
std::vector<PresetEntry> list_presets(const PresetSpec& preset_spec) {
    const auto root = presets_dir(preset_spec);
    return root ? all_presets(preset_spec, *root) : factory_presets(preset_spec);
}

// Copies every value whose id is not excluded; the note is left at its default.
Preset capture_preset(const PresetSpec& preset_spec, std::string_view name, std::string_view category,
                      const ParamValues& values) {
    Preset p;
    p.plugin = preset_spec.plugin_id;
    p.name = name;
    p.category = category;
    for (const auto& [id, value] : values)
        if (!preset_spec.is_excluded(id)) p.params.emplace(id, value);
    return p;
}

namespace {

// The category folder to save into: an existing folder whose name matches ignoring case, or `c`.
std::string category_folder(const fs::path& root, const std::string& c) {
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    // A root that cannot be read, such as one not yet created, falls back to the given name, which
    // create_directories then makes.
    if (ec) return c;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code type_ec;
        if (!it->is_directory(type_ec)) continue;
        const auto name = utf8_name(it->path().filename());
        // same_category folds only ASCII, so "pads" reuses an existing "Pads" folder, but "é" and
        // "É" do not match.
        if (name && !name->starts_with('.') && same_category(*name, c)) return *name;
    }
    return c;
}

// Serializes before touching the disk, so a preset that cannot be written leaves the folder as it
// was; replace_file errors get a prefix.
std::expected<fs::path, std::string> write_document(const fs::path& folder, const std::string& file_name,
                                                    const Preset& preset) {
    const auto text = write_preset(preset);
    if (!text) return std::unexpected(text.error());
    if (auto r = preset_files::replace_file(folder, file_name, *text); !r)
        return std::unexpected(fmt::format("zápis: {}", r.error()));
    return folder / file_name;
}

}  // namespace

// Name and category are both sanitized; an empty name fails and an empty category becomes "User".
// The document stores the sanitized name and the reused folder's spelling as its category. For
// example, category " pads " with an existing "Pads" folder saves to root/Pads/<name>.json with
// category "Pads".
std::expected<fs::path, std::string> save_preset(const PresetSpec& preset_spec, const fs::path& root,
                                                 std::string_view category, std::string_view name,
                                                 const ParamValues& values) {
    const std::string n = sanitize_file_name(name);
    if (n.empty()) return std::unexpected("preset potrebuje meno");
    std::string c = sanitize_file_name(category);
    if (c.empty()) c = USER_CATEGORY;
    c = category_folder(root, c);
    const fs::path folder = root / c;
    std::error_code ec;
    // created is true only when this call made the folder, which limits the cleanup below to a
    // folder this save introduced.
    const bool created = fs::create_directories(folder, ec);
    if (ec) return std::unexpected(fmt::format("priečinok presetov: {}", ec.message()));
    auto written = write_document(folder, n + ".json", capture_preset(preset_spec, n, c, values));
    if (!written && created) {
        std::error_code ignored;
        fs::remove(folder, ignored);  // a failed first save leaves no empty category behind
    }
    return written;
}

std::expected<fs::path, std::string> save_preset_in_store(const PresetSpec& preset_spec, std::string_view category,
                                                          std::string_view name, const ParamValues& values) {
    const auto root = presets_dir(preset_spec);
    if (!root) return std::unexpected(root.error());
    return save_preset(preset_spec, *root, category, name, values);
}

// Only user entries with a file name can be overwritten. The file keeps its path, and the new
// document takes the entry's name and category whatever the old document held.
std::expected<fs::path, std::string> save_preset_over(const PresetSpec& preset_spec, const PresetEntry& entry,
                                                      const ParamValues& values) {
    if (!entry.user || !entry.path || !entry.path->has_filename())
        return std::unexpected("továrenský preset sa prepísať nedá");
    return write_document(entry.path->parent_path(), entry.path->filename().native(),
                          capture_preset(preset_spec, entry.name, entry.category, values));
}

namespace {

// The same folder named two ways that differ only in spelling ("a/./b", "a/b/").
bool same_folder(fs::path a, fs::path b) {
    // Lexical normalization neither resolves links nor reads the disk.
    a = a.lexically_normal();
    b = b.lexically_normal();
    // A trailing separator normalizes to an empty filename, as in "a/b/"; stepping to the parent
    // makes it compare equal to "a/b".
    if (!a.has_filename()) a = a.parent_path();
    if (!b.has_filename()) b = b.parent_path();
    return a == b;
}

}  // namespace

// Treats "nothing removed" as a missing-file error, then tries to remove the file's folder when
// that folder sits directly under root.
std::expected<void, std::string> delete_preset(const fs::path& root, const PresetEntry& entry) {
    if (!entry.path) return std::unexpected("továrenský preset sa zmazať nedá");
    std::error_code ec;
    if (!fs::remove(*entry.path, ec) || ec) {
        if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return std::unexpected(ec.message());
    }
    // Only a category folder directly below the root, never the root itself, and never a link:
    // a linked category or a linked root is the user's library somewhere else.
    const fs::path folder = entry.path->parent_path();
    // An empty root turns folder removal off.
    if (!root.empty() && !same_folder(folder, root) && same_folder(folder.parent_path(), root))
        preset_files::remove_empty_folder(folder);  // only succeeds on an empty real folder
    return {};
}

}  // namespace vrk
