// The wrapper's process path allocates nothing: block splitting, parameter events, smoothing,
// task queuing and the editor's gestures going out to the host.
#include <atomic>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/allocation_counter.hpp"
#include "pfw/clap/clap_plugin.hpp"
#include "pfw_host/clap_host.hpp"
#include "test_params.hpp"

namespace pfw {
namespace {

// A minimal plugin type for ClapPlugin: one stereo layout, the shared TestParams, a background
// executor that counts tasks, and a process that applies the gain smoother and queues one task per
// block.
class Quiet {
 public:
  using Task = int;
  static std::span<const AudioPortLayout> audio_layouts() {
    static constexpr AudioPortLayout layouts[] = {{2, 2}};
    return layouts;
  }
  std::shared_ptr<Params> shared_params() const { return params; }
  std::function<void(Task&&)> background_executor() {
    // The lambda copies the shared counter, so it does not refer back to the Quiet object.
    return [done = done](Task&&) { done->fetch_add(1); };
  }
  bool initialize(const AudioPortLayout&, const BufferConfig&, InitContext& c) {
    c.set_latency(3);
    return true;
  }
  void reset() {}
  ProcessStatus process(AudioBuffer& buffer, ProcessContext<Task>& context) {
    auto& s = params->gain.smoother();
    for (std::uint32_t c = 0; c < buffer.channel_count; ++c) {
      auto ch = buffer.channel(c);
      // value_at reads the smoother ahead for each frame without moving it.
      for (std::uint32_t i = 0; i < buffer.frames; ++i) ch[i] *= static_cast<float>(s.value_at(i));
    }
    // A task is queued and the latency set on every block, so both paths fall inside the counted
    // loop.
    context.try_queue(1);
    context.set_latency(3);
    return ProcessStatus::Normal;
  }
  std::shared_ptr<TestParams> params = std::make_shared<TestParams>();
  std::shared_ptr<std::atomic<int>> done = std::make_shared<std::atomic<int>>(0);
};

const clap_plugin_descriptor_t* quiet_descriptor() {
  static const char* features[] = {nullptr};
  // The descriptor is static, so the pointer handed to the wrapper stays valid; features is an
  // empty null-terminated list.
  static const clap_plugin_descriptor_t d{clap::kClapVersion, "com.example.quiet", "Quiet", "", "", "",
                                          nullptr, "1", "", features};
  return &d;
}

// Serves clap_input_events_t from a vector: ctx points at this object, and size and get cast it
// back.
struct Events {
  std::vector<clap_event_param_value_t> list;
  static std::uint32_t size(const clap_input_events_t* l) {
    return static_cast<std::uint32_t>(static_cast<const Events*>(l->ctx)->list.size());
  }
  static const clap_event_header_t* get(const clap_input_events_t* l, std::uint32_t i) {
    return &static_cast<const Events*>(l->ctx)->list[i].header;
  }
};

TEST(ProcessPath, AllocatesNothing) {
  // The host returns no extensions, and its restart, process and callback requests do nothing.
  const clap_host_t host{clap::kClapVersion, nullptr, "h", "", "", "1",
                         [](const clap_host_t*, const char*) -> const void* { return nullptr; },
                         [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {}};
  auto* wrapper = new clap::ClapPlugin<Quiet>(&host, quiet_descriptor());
  const clap_plugin_t* plugin = wrapper->clap_plugin();
  ASSERT_TRUE(plugin->init(plugin));
  // Activation is at 48 kHz with blocks of 1 to 512 frames.
  ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 512));
  ASSERT_TRUE(plugin->start_processing(plugin));

  std::vector<float> l(512, 0.5f), r(512, 0.5f);
  float* chans[] = {l.data(), r.data()};
  // The same two-channel buffer is both input and output, so processing works in place; latency
  // and constant mask are 0.
  clap_audio_buffer_t buf{chans, nullptr, 2, 0, 0};
  Events events;
  // Five gain events, at frames 0, 5, 5, 100 and 511, include two at the same time and one on the
  // last frame. The values are t mod 7: 0, 5, 5, 2, 0.
  for (std::uint32_t t : {0u, 5u, 5u, 100u, 511u}) {
    clap_event_param_value_t ev{};
    ev.header = {sizeof ev, t, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    ev.param_id = stable_param_id("gain");
    ev.value = static_cast<double>(t % 7);
    events.list.push_back(ev);
  }
  const clap_input_events_t in{&events, &Events::size, &Events::get};
  // The output queue accepts and drops every event.
  const clap_output_events_t out{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) {
                                   return true;
                                 }};
  clap_process_t p{};
  p.frames_count = 512;
  p.audio_inputs = &buf;
  p.audio_outputs = &buf;
  p.audio_inputs_count = 1;
  p.audio_outputs_count = 1;
  p.in_events = &in;
  p.out_events = &out;
  plugin->process(plugin, &p);  // first call warms up

  // Allocating once proves the counter sees allocations on this thread, so an unchanged count
  // below means something.
  const auto probe = kuv::testing::allocation_count();
  auto counted = std::make_unique<int>(1);  // the counter counts
  ASSERT_GT(kuv::testing::allocation_count(), probe);
  const auto before = kuv::testing::allocation_count();
  // The same input events are replayed on every call, together with one GUI gesture per block.
  for (int k = 0; k < 200; ++k) {
    wrapper->gestures().gesture("os", 0.5);  // GUI side: value and host events, no allocation
    ASSERT_EQ(plugin->process(plugin, &p), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
  }
  EXPECT_EQ(kuv::testing::allocation_count(), before);

  // Teardown runs in the reverse order of setup: stop processing, deactivate, destroy.
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
}

}  // namespace
}  // namespace pfw
