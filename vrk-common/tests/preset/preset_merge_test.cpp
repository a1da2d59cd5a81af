// Merging a preset over Init's values, and the modified check with its tolerances.
#include <gtest/gtest.h>

#include "preset_fixture.hpp"
#include "vrk-common/preset/preset_merge.hpp"
#include "vrk-common/preset/preset_store.hpp"

namespace vrk {
namespace {

using test::product_spec;

// Init's values for every parameter in the product spec.
ParamValues defaults() { return product_spec().default_values(); }

// The factory list is built once and cached. Asking for an unknown name throws, which fails the
// calling test.
const PresetEntry& factory(std::string_view name) {
    static const auto entries = factory_presets(product_spec());
    for (const auto& e : entries)
        if (e.name == name) return e;
    throw std::runtime_error("no such factory preset");
}

// Merging first sets every id Init knows to Init's value, then lays the preset's known ids over
// it. Excluded ids keep the current value, and unknown ids are dropped.
TEST(MergeOverDefaults, PutsInitThenThePresetOverTheCurrentValues) {
    ParamValues current = defaults();
    current["l_band_5"] = PresetValue{7.0f};
    current["os"] = PresetValue{std::int32_t{2}};
    current["power"] = PresetValue{false};
    Preset p;
    p.params = {{"l_band_26", PresetValue{1.5f}},
                {"power", PresetValue{true}},       // excluded: keeps the current value
                {"no_such_id", PresetValue{3.0f}}};  // dropped
    const auto merged = merge_over_defaults(product_spec(), p, current);
    // No key is added or removed: the result has exactly the current map's ids.
    ASSERT_EQ(merged.size(), current.size());
    // The preset does not name l_band_5, so it falls back to Init's 0 dB instead of keeping the
    // current 7.
    EXPECT_EQ(merged.at("l_band_5"), PresetValue{0.0f});  // Init's value
    EXPECT_EQ(merged.at("os"), PresetValue{std::int32_t{1}});
    EXPECT_EQ(merged.at("l_band_26"), PresetValue{1.5f});
    EXPECT_EQ(merged.at("power"), PresetValue{false});
    EXPECT_FALSE(merged.contains("no_such_id"));
}

// An id that neither Init nor the preset names keeps its current value. Every other id comes from
// Init.
TEST(MergeOverDefaults, EmptyPresetGivesInitOverTheCurrentValues) {
    ParamValues current = defaults();
    current["l_band_5"] = PresetValue{7.0f};
    current["extra"] = PresetValue{true};  // neither Init nor the preset names it
    auto expected = defaults();
    expected["extra"] = PresetValue{true};
    EXPECT_EQ(merge_over_defaults(product_spec(), Preset{}, current), expected);
}

// Right after Air is applied nothing counts as modified. Changing the excluded power switch still
// does not count, but changing os does.
TEST(IsModified, AfterApplyingAirOnlyNonExcludedChangesCount) {
    const auto& air = factory("Air").preset;
    ParamValues current = merge_over_defaults(product_spec(), air, defaults());
    EXPECT_FALSE(is_modified(product_spec(), air, current));
    current["power"] = PresetValue{false};
    EXPECT_FALSE(is_modified(product_spec(), air, current));
    current["os"] = PresetValue{std::int32_t{2}};
    EXPECT_TRUE(is_modified(product_spec(), air, current));
}

// Each row compares one id's preset value with a current value. Floats pass within a per-parameter
// tolerance. For example, 0.0009 from 10 dB is equal and 0.0011 is not, yet 0.0011 from -12 dB is
// equal. Choice parameters match an index against a variant id, and any other type mismatch or NaN
// counts as a change.
TEST(IsModified, Table) {
    using V = PresetValue;
    const struct {
        const char* what;
        std::string id;
        V expected, actual;
        bool modified;
    } table[] = {
        {"band 10 dB, 0.0009 away", "l_band_3", V{10.0f}, V{10.0009f}, false},
        {"band 10 dB, 0.0011 away", "l_band_3", V{10.0f}, V{10.0011f}, true},
        {"band -12 dB, 0.0011 away", "l_band_3", V{-12.0f}, V{-12.0011f}, false},
        {"level 0.5, 0.00009 away", "l_level", V{0.5f}, V{0.50009f}, false},
        {"level 0.5, 0.00011 away", "l_level", V{0.5f}, V{0.50011f}, true},
        {"float against NaN", "l_level", V{0.5f}, V{std::numeric_limits<float>::quiet_NaN()}, true},
        {"float against integer", "l_level", V{1.0f}, V{std::int32_t{1}}, true},
        {"switch equal", "xfmr", V{true}, V{true}, false},
        {"switch differs", "xfmr", V{true}, V{false}, true},
        {"switch against integer", "xfmr", V{true}, V{std::int32_t{1}}, true},
        {"mode index 1 against stereo", "mode", V{std::int32_t{1}}, V{std::string("stereo")}, false},
        {"mode index 0 against stereo", "mode", V{std::int32_t{0}}, V{std::string("stereo")}, true},
        {"mode stereo against index 1", "mode", V{std::string("stereo")}, V{std::int32_t{1}}, false},
        {"mode unknown id", "mode", V{std::string("wide")}, V{std::string("link")}, true},
        {"mode against unknown id", "mode", V{std::string("link")}, V{std::string("wide")}, true},
        {"mode against float", "mode", V{std::int32_t{0}}, V{0.0f}, true},
        {"xsat p12 against index 3", "xsat", V{std::string("p12")}, V{std::int32_t{3}}, false},
        {"os equal", "os", V{std::int32_t{2}}, V{std::int32_t{2}}, false},
        {"os differs", "os", V{std::int32_t{2}}, V{std::int32_t{0}}, true},
        {"text without variants", "os", V{std::string("x")}, V{std::string("x")}, false},
        {"text without variants differs", "os", V{std::string("x")}, V{std::string("y")}, true},
    };
    // Each row starts from Init, changes one id, and gives the preset only that id, so only that
    // comparison can decide the result.
    for (const auto& row : table) {
        ParamValues current = defaults();
        current[row.id] = row.actual;
        Preset p;
        p.params.emplace(row.id, row.expected);
        EXPECT_EQ(is_modified(product_spec(), p, current), row.modified) << row.what;
    }
}

// Ids unknown to the spec are never compared. An id missing from the current values also does not
// count as a difference, so an empty map is never modified.
TEST(IsModified, UnknownIdsAndEmptyValuesNeverDiffer) {
    Preset p;
    p.params.emplace("no_such_id", PresetValue{3.0f});
    EXPECT_FALSE(is_modified(product_spec(), p, defaults()));
    EXPECT_FALSE(is_modified(product_spec(), p, ParamValues{}));
}

}  // namespace
}  // namespace vrk
