// The preset list and the per-user preset folder: Init, the factory presets, the user's files.
//
// Root folder: <base>/KUV/<product folder>/presets, base being APPDATA when it is an absolute
// path, else XDG_DATA_HOME when absolute, else $HOME/.local/share. Files directly in the root
// form the category "User"; each sub-folder not starting with "." is one category; deeper
// folders are ignored. All operations are synchronous file access on the GUI thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vrk-common/preset/preset.hpp"
#include "vrk-common/preset/preset_spec.hpp"

namespace vrk {

struct PresetEntry {
    std::string name;      // shown in the editor: the file name without ".json" for user files
    std::string category;  // the folder's name, "User" for files in the root
    Preset preset;
    std::optional<std::filesystem::path> path;  // the file of a user preset
    bool user = false;                          // read from a file
};

// Largest preset file that is read; a larger file is left out of the list.
inline constexpr std::size_t MAX_PRESET_FILE_BYTES = std::size_t{1} << 20;

// What a scan has read, for tests that bound the work a hostile folder can cause.
struct ScanCounters {
    std::uint64_t bytes_read = 0;
};

// The root folder (nothing is created); "priečinok presetov: …" when no base folder is known.
std::expected<std::filesystem::path, std::string> presets_dir(const PresetSpec& preset_spec);

// Makes a preset or category name safe as a file or folder name; may return an empty text.
std::string sanitize_file_name(std::string_view name);

// Category names are compared ignoring ASCII letter case everywhere: list, filter, choice, save.
bool same_category(std::string_view a, std::string_view b) noexcept;

Preset init_preset(const PresetSpec& preset_spec);
// Init, then the factory presets in the product's order. An unreadable factory text stops the program.
std::vector<PresetEntry> factory_presets(const PresetSpec& preset_spec);

// Appends the readable presets of one folder to `entries`; returns its sub-folders.
std::vector<std::filesystem::path> scan_preset_folder(const PresetSpec& preset_spec, std::vector<PresetEntry>& entries,
                                                      const std::filesystem::path& folder,
                                                      std::string_view category, ScanCounters* counters = nullptr);
// Init, the factory presets, then the user entries sorted by `compare_user_presets`.
std::vector<PresetEntry> all_presets(const PresetSpec& preset_spec, const std::filesystem::path& root,
                                     ScanCounters* counters = nullptr);
// `all_presets` of `presets_dir`; Init and the factory presets alone without a root.
std::vector<PresetEntry> list_presets(const PresetSpec& preset_spec);

// Lower-cased category, then lower-cased name (full Unicode lower-case mapping), byte-wise.
bool compare_user_presets(const PresetEntry& a, const PresetEntry& b);
// The full Unicode lower-case mapping of a UTF-8 text.
std::string lower_case(std::string_view text);

// A document of the current values, without the excluded ids.
Preset capture_preset(const PresetSpec& preset_spec, std::string_view name, std::string_view category,
                      const ParamValues& values);

// Saves as root/<category>/<name>.json (sanitised; category "User" when empty; an existing
// folder whose name matches ignoring case is reused). Returns the written file's path.
std::expected<std::filesystem::path, std::string> save_preset(const PresetSpec& preset_spec,
                                                              const std::filesystem::path& root,
                                                              std::string_view category, std::string_view name,
                                                              const ParamValues& values);
std::expected<std::filesystem::path, std::string> save_preset_in_store(const PresetSpec& preset_spec,
                                                                       std::string_view category,
                                                                       std::string_view name,
                                                                       const ParamValues& values);
// Overwrites a user entry's own file, keeping its name and category.
std::expected<std::filesystem::path, std::string> save_preset_over(const PresetSpec& preset_spec, const PresetEntry& entry,
                                                                   const ParamValues& values);

// Deletes a user entry's file, then its category folder when that is now empty: only a real
// folder directly below `root`. The root itself and symbolic links (a linked category, a linked
// root, a link to the root inside it) are never removed, so the library they lead to stays listed.
std::expected<void, std::string> delete_preset(const std::filesystem::path& root, const PresetEntry& entry);

}  // namespace vrk
