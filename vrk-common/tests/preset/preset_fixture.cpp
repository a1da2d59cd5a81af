/*
 * Builds, once per process, the preset description used by the preset tests: plugin id, folder,
 * the excluded "power" id, a defaults function, the factory texts and a lookup from parameter id
 * to enum variant ids. `parameter_ids` lists the same 67 ids in the order the defaults are built.
 * `TempStore` creates a unique folder and points APPDATA at it for its lifetime, restoring or
 * unsetting the variable afterwards; `put` and `read` work relative to `root()`. `document`
 * formats a minimal preset text whose only parameter is the left band-1 gain.
 */
#include "preset_fixture.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <fmt/format.h>
#include <fstream>
#include <sstream>

#include "vrk-common/preset/vrk_h47_factory_presets.hpp"

namespace vrk::test {

namespace {

// Variant ids of the two enum kinds the spec knows.
constexpr std::array<std::string_view, 2> MODE_IDS = {"link", "stereo"};
constexpr std::array<std::string_view, 5> SATURATION_IDS = {"m12", "z0", "p6", "p12", "p18"};

// "mode" gets the mode ids; "xsat" and any id ending in "_xsat" get the saturation ids; every
// other id gets an empty span.
std::span<const std::string_view> enum_variant_ids(std::string_view id) {
    if (id == "mode") return MODE_IDS;
    if (id == "xsat" || id.ends_with("_xsat")) return SATURATION_IDS;
    return {};
}

// Yields 2 × (29 + 2) + 5 = 67 entries, the same ids as `parameter_ids`.
ParamValues default_param_values() {
    ParamValues v;
    for (const char* side : {"l_", "r_"}) {
        for (int k = 1; k <= 29; ++k) v.emplace(fmt::format("{}band_{}", side, k), PresetValue{0.0f});
        v.emplace(fmt::format("{}level", side), PresetValue{0.5514f});
        v.emplace(fmt::format("{}eq_on", side), PresetValue{true});
    }
    v.emplace("power", PresetValue{true});
    v.emplace("mode", PresetValue{std::string("link")});
    v.emplace("os", PresetValue{std::int32_t{1}});
    v.emplace("xfmr", PresetValue{false});
    v.emplace("xsat", PresetValue{std::string("p6")});
    return v;
}

}  // namespace

const PresetSpec& product_spec() {
    // Built once on first use; the static local keeps later calls returning the same object.
    static const PresetSpec preset_spec = [] {
        PresetSpec s;
        s.plugin_id = VRK_H47_PLUGIN_ID;
        s.folder = "VRK-H47";
        s.excluded_ids = {"power"};
        // Stores the function itself, so each call to `default_values` builds a new map.
        s.default_values = default_param_values;
        const auto texts = vrk_h47_factory_texts();
        s.factory_texts.assign(texts.begin(), texts.end());
        s.enum_variant_ids = enum_variant_ids;
        return s;
    }();
    return preset_spec;
}

const std::vector<std::string>& parameter_ids() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        for (const char* side : {"l_", "r_"}) {
            for (int k = 1; k <= 29; ++k) out.push_back(fmt::format("{}band_{}", side, k));
            out.push_back(fmt::format("{}level", side));
            out.push_back(fmt::format("{}eq_on", side));
        }
        for (const char* id : {"power", "mode", "os", "xfmr", "xsat"}) out.emplace_back(id);
        return out;
    }();
    return ids;
}

TempStore::TempStore() {
    // `mkdtemp` replaces the X's in place, so the string's writable buffer is passed and then
    // holds the created folder's path.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kuv-preset-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    base_ = tmpl;
    // The old APPDATA is saved only if it was set, so the destructor either restores it or unsets
    // it.
    if (const char* old = std::getenv("APPDATA")) old_appdata_ = old;
    ::setenv("APPDATA", base_.c_str(), 1);
}

TempStore::~TempStore() {
    if (old_appdata_) ::setenv("APPDATA", old_appdata_->c_str(), 1);
    else ::unsetenv("APPDATA");
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(base_, ec);
}

// The layout under APPDATA: KUV, then the product folder, then presets.
std::filesystem::path TempStore::root() const { return base_ / "KUV" / "VRK-H47" / "presets"; }

void TempStore::put(const std::filesystem::path& relative, std::string_view bytes) const {
    const auto p = root() / relative;
    std::filesystem::create_directories(p.parent_path());
    // Binary mode writes the bytes unchanged, with no newline translation.
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempStore::read(const std::filesystem::path& relative) const {
    std::ifstream in(root() / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Doubled braces are fmt escapes for literal braces; `l_band_1` goes into the "f32" entry using
// fmt's default float text.
std::string document(std::string_view name, float l_band_1, std::string_view category) {
    return fmt::format(R"({{"format":"kuv-preset","format_version":1,"plugin":"{}","name":"{}",)"
                       R"("category":"{}","params":{{"l_band_1":{{"f32":{}}}}}}})",
                       VRK_H47_PLUGIN_ID, name, category, l_band_1);
}

}  // namespace vrk::test
