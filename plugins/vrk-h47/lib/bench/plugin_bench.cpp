// What the framework costs around the engine: one host block through the CLAP wrapper (split at
// parameter events, smoothers retargeted per piece), and saving and loading the state document.
#include <benchmark/benchmark.h>

#include <vector>

#include "pfw/param_map.hpp"
#include "pfw/state.hpp"
#include "pfw_host/clap_host.hpp"
#include "vrk-h47-plugin/identity.hpp"
#include "vrk-h47-plugin/plugin_params.hpp"

namespace {

// Adapts a vector to clap_input_events_t: ctx points at the Events object, size reports the list's
// length and get returns the i-th event's header.
struct Events {
  std::vector<clap_event_param_value_t> list;
  static std::uint32_t size(const clap_input_events_t* l) {
    return static_cast<std::uint32_t>(static_cast<const Events*>(l->ctx)->list.size());
  }
  static const clap_event_header_t* get(const clap_input_events_t* l, std::uint32_t i) {
    return &static_cast<const Events*>(l->ctx)->list[i].header;
  }
};

// args: block length, parameter events per block.
void BM_ProcessBlock(benchmark::State& state) {
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  const auto n_events = static_cast<std::uint32_t>(state.range(1));
  // A host with no extensions and no-op callbacks; host_data is null.
  const clap_host_t host{pfw::clap::kClapVersion, nullptr, "bench", "", "", "1",
                         [](const clap_host_t*, const char*) -> const void* { return nullptr; },
                         [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {}};
  const auto* factory = vrk_h47::plugin_factory();
  const clap_plugin_t* plugin = factory->create_plugin(factory, &host, vrk_h47::descriptor()->id);
  plugin->init(plugin);
  // 48 kHz, blocks of 1 up to frames samples.
  plugin->activate(plugin, 48000.0, 1, frames);
  plugin->start_processing(plugin);
  std::vector<float> l(frames, 0.1f), r(frames, 0.1f);
  float* chans[] = {l.data(), r.data()};
  // One buffer serves as both input and output, so each process call runs in place over l and r.
  clap_audio_buffer_t buf{chans, nullptr, 2, 0, 0};
  Events events;
  for (std::uint32_t k = 0; k < n_events; ++k) {
    clap_event_param_value_t ev{};
    // Events are spread evenly in time without reaching the block's end: with 64 frames and 8
    // events the times are k·64/9, truncated, giving 0, 7, 14, 21, 28, 35, 42 and 49.
    ev.header = {sizeof ev, k * frames / (n_events + 1), CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    // Ids cycle through l_band_1 to l_band_29, and values through 0 to 4.
    ev.param_id = pfw::stable_param_id("l_band_" + std::to_string(k % 29 + 1));
    ev.value = static_cast<double>(k % 5);
    events.list.push_back(ev);
  }
  const clap_input_events_t in{&events, &Events::size, &Events::get};
  const clap_output_events_t out{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) {
                                   return true;
                                 }};
  clap_process_t p{};
  p.frames_count = frames;
  p.audio_inputs = &buf;
  p.audio_outputs = &buf;
  p.audio_inputs_count = 1;
  p.audio_outputs_count = 1;
  p.in_events = &in;
  p.out_events = &out;
  // Every iteration processes the same block with the same events.
  for (auto _ : state) benchmark::DoNotOptimize(plugin->process(plugin, &p));
  // Throughput is counted in samples per channel.
  state.SetItemsProcessed(state.iterations() * frames);
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
}
BENCHMARK(BM_ProcessBlock)->Args({64, 0})->Args({64, 8})->Args({4096, 0})->Args({4096, 8});

void BM_SaveState(benchmark::State& state) {
  vrk_h47::PluginParams params;
  // The map is built once; .value() takes it out of the result.
  auto map = pfw::ParamMap::build(params).value();
  for (auto _ : state) benchmark::DoNotOptimize(pfw::save_state(map, params, "1.6.1"));
}
BENCHMARK(BM_SaveState);

void BM_LoadState(benchmark::State& state) {
  vrk_h47::PluginParams params;
  auto map = pfw::ParamMap::build(params).value();
  // The text is saved once; each iteration parses it and applies it, and the throughput is its
  // size in bytes per iteration.
  const auto text = pfw::save_state(map, params, "1.6.1");
  for (auto _ : state) {
    auto doc = pfw::parse_state(map, text);
    pfw::apply_state(map, params, *doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LoadState);

}  // namespace
