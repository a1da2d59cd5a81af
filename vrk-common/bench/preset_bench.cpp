// What the preset bar costs per editor frame (the modified check) and per reload (a folder scan).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "vrk-common/preset/preset_json.hpp"
#include "vrk-common/preset/preset_merge.hpp"
#include "vrk-common/preset/preset_store.hpp"

namespace vrk {
namespace {

constexpr std::array<std::string_view, 2> MODE_IDS = {"link", "stereo"};
constexpr std::array<std::string_view, 5> SATURATION_IDS = {"m12", "z0", "p6", "p12", "p18"};

// Builds the 67 defaults: per side ("l_", then "r_") 29 bands at 0, a level and an EQ switch,
// which is 31 per side, then five shared ids.
ParamValues defaults() {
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

PresetSpec bench_spec() {
    PresetSpec s;
    s.plugin_id = "com.example.bench.preset";
    s.folder = "BENCH";
    s.excluded_ids = {"power"};
    s.default_values = defaults;
    // Only "mode", "xsat" and any id ending in "_xsat" get variant lists; every other id gets an
    // empty span.
    s.enum_variant_ids = [](std::string_view id) -> std::span<const std::string_view> {
        if (id == "mode") return MODE_IDS;
        if (id == "xsat" || id.ends_with("_xsat")) return SATURATION_IDS;
        return {};
    };
    return s;
}

// The worst case of a frame: every value matches, so the walk visits all 67 ids.
void BM_IsModifiedUnchanged(benchmark::State& state) {
    const auto preset_spec = bench_spec();
    // The preset built from this spec is the reference that each frame's values are compared
    // against.
    const Preset init = init_preset(preset_spec);
    const ParamValues current = defaults();
    for (auto _ : state) benchmark::DoNotOptimize(is_modified(preset_spec, init, current));
}
BENCHMARK(BM_IsModifiedUnchanged);

void BM_WriteAndParseInit(benchmark::State& state) {
    const auto preset_spec = bench_spec();
    const Preset init = init_preset(preset_spec);
    // Each iteration both writes the text and parses it back, so the time covers the round trip.
    for (auto _ : state) {
        const auto text = write_preset(init);
        benchmark::DoNotOptimize(parse_preset(preset_spec, *text));
    }
}
BENCHMARK(BM_WriteAndParseInit);

// A folder of N full presets in 4 categories.
void BM_ScanFolder(benchmark::State& state) {
    const auto preset_spec = bench_spec();
    // mkdtemp replaces the trailing XXXXXX in place, so the buffer must be writable and end in
    // exactly those six characters.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kuv-preset-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
        // Skipped rather than failed: without a folder there is nothing to scan.
        state.SkipWithError("mkdtemp");
        return;
    }
    const std::filesystem::path root = tmpl;
    Preset p = init_preset(preset_spec);
    // The text is written once and reused, so every file in the folder has the same content.
    const auto text = *write_preset(p);
    for (int i = 0; i < state.range(0); ++i) {
        // Files go to cat0..cat3 in turn: preset 5 lands in cat1, preset 6 in cat2.
        const auto dir = root / fmt::format("cat{}", i % 4);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / fmt::format("preset {}.json", i)) << text;
    }
    // Only the scan is timed; the files were written before the loop.
    for (auto _ : state) benchmark::DoNotOptimize(all_presets(preset_spec, root));
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_ScanFolder)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrk
