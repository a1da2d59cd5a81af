// The file-system calls of the preset store: bounded reads and replace-by-rename writes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vrk::preset_files {

// Reads a regular file of at most `limit` bytes without blocking on FIFOs or devices. Adds the
// bytes read to `*bytes_read` when given.
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit,
                                                          std::uint64_t* bytes_read);

// Writes `bytes` to a new hidden ".….tmp" file in `folder` (created exclusively, never through a
// symlink), flushes it to the disk and renames it over `folder/name`. On failure nothing of the
// temporary file remains and the target is unchanged; the error is the system's text.
std::expected<void, std::string> replace_file(const std::filesystem::path& folder, std::string_view name,
                                              std::string_view bytes);

// Removes `folder` when it is an empty directory. A symbolic link is never removed, whatever it
// points at and whatever that holds. True when the folder went.
bool remove_empty_folder(const std::filesystem::path& folder) noexcept;

}  // namespace vrk::preset_files
