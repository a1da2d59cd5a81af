// The product's preset description, built from the parameter set's ids and defaults, and a
// temporary preset root for the tests (the environment points the store at it).
#pragma once

#include <filesystem>
#include <string>

#include "vrk-common/preset/preset_spec.hpp"
#include "vrk-common/preset/preset_store.hpp"

namespace vrk::test {

const PresetSpec& product_spec();

// Every parameter id in host order (67 ids).
const std::vector<std::string>& parameter_ids();

// A fresh folder under the system's temporary folder, removed with everything in it at the end;
// APPDATA points at it (and is restored afterwards), so `presets_dir` is `root()`.
class TempStore {
public:
    TempStore();
    ~TempStore();
    TempStore(const TempStore&) = delete;
    TempStore& operator=(const TempStore&) = delete;

    const std::filesystem::path& base() const { return base_; }
    std::filesystem::path root() const;
    // Writes a file (creating its folders) with the given bytes.
    void put(const std::filesystem::path& relative, std::string_view bytes) const;
    std::string read(const std::filesystem::path& relative) const;

private:
    std::filesystem::path base_;
    std::optional<std::string> old_appdata_;
};

// A valid document for the product with the given band-1 gain on the left side.
std::string document(std::string_view name, float l_band_1 = 1.0f, std::string_view category = "Mix");

}  // namespace vrk::test
