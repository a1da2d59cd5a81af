// The one-frame cost of making the panel textures: PNG decode of a background and its Lanczos copy.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "vrk-common/gui/lanczos.hpp"
#include "vrk-common/gui/png_codec.hpp"

namespace {

std::vector<std::uint8_t> background() {
    std::ifstream f(std::string(KUV_ART_DIR) + "/vrkh47-bg-l.png", std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void BM_DecodeBackground(benchmark::State& state) {
    const auto bytes = background();
    for (auto _ : state) benchmark::DoNotOptimize(vrk::gui::decode_png(bytes));
}
BENCHMARK(BM_DecodeBackground)->Unit(benchmark::kMillisecond);

void BM_LanczosBackgroundToSmall(benchmark::State& state) {
    const auto image = vrk::gui::decode_png(background());
    for (auto _ : state) benchmark::DoNotOptimize(vrk::gui::resize_lanczos3(*image, 1315, 219));
}
BENCHMARK(BM_LanczosBackgroundToSmall)->Unit(benchmark::kMillisecond);

}  // namespace
