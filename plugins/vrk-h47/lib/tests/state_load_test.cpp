// State loads into an instance, driven through the framework's CLAP wrapper as a host drives
// it. The plug-in object is wrapped by a probe that sees, inside the framework's lock, what
// each initialize and process call did (which model played, the whole-model crossfade, the
// latency it reported), and what the worker built and on which thread; the worker's builds
// can be held back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "pfw/clap/clap_plugin.hpp"
#include "pfw/param_map.hpp"
#include "pfw_host/clap_host.hpp"
#include "vrk-h47-plugin/eq_plugin.hpp"
#include "vrk-h47-plugin/identity.hpp"

namespace vrk_h47 {
namespace {

using clock_type = std::chrono::steady_clock;
clap_id pid(const char* s) { return pfw::stable_param_id(s); }

// What one process call left behind.
struct Call {
  const StereoModel* model;
  std::uint8_t factor;
  const StereoModel* retiring;
  std::uint32_t fade_pos;
  std::uint32_t fade_len;
  std::uint32_t latency;  // what the call reported to the framework
  int loads;              // initialize calls of an active instance so far
  float left_band_1;      // band 1 of the left channel's running modal model
};

struct Probe {
  std::atomic<bool> gate_open{true};
  std::atomic<int> worker_builds{0};
  std::atomic<int> worker_computes{0};
  std::atomic<int> worker_model_drops{0};
  std::atomic<int> initialize_builds{0};  // initialize calls that replaced the model
  std::atomic<int> active_initializes{0};
  std::thread::id build_thread;
  std::mutex mutex;
  std::vector<Call> calls;

  std::vector<Call> snapshot() {
    std::lock_guard lock(mutex);
    return calls;
  }
  std::size_t call_count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
};

// The plug-in object as the framework sees it, with the probe around its calls.
class ProbedPlugin : public EqPlugin {
 public:
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();

  std::function<void(Task&&)> background_executor() {
    return [run = EqPlugin::background_executor(), probe = probe](Task&& task) {
      if (std::holds_alternative<BuildModelTask>(task.kind)) {
        while (!probe->gate_open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
          std::lock_guard lock(probe->mutex);
          probe->build_thread = std::this_thread::get_id();
        }
        probe->worker_builds.fetch_add(1);
      } else if (std::holds_alternative<ComputeTask>(task.kind)) {
        probe->worker_computes.fetch_add(1);
      } else if (std::holds_alternative<DropModelTask>(task.kind)) {
        probe->worker_model_drops.fetch_add(1);
      }
      run(std::move(task));
    };
  }
  bool initialize(const pfw::AudioPortLayout& layout, const pfw::BufferConfig& config, pfw::InitContext& context) {
    const StereoModel* before = model();
    const bool ok = EqPlugin::initialize(layout, config, context);
    if (ok && model() != before) probe->initialize_builds.fetch_add(1);
    if (context.active()) probe->active_initializes.fetch_add(1);
    return ok;
  }
  pfw::ProcessStatus process(pfw::AudioBuffer& buffer, pfw::ProcessContext<Task>& context) {
    const auto status = EqPlugin::process(buffer, context);
    const StereoModel* m = model();
    std::lock_guard lock(probe->mutex);
    probe->calls.push_back({m, m ? m->factor : std::uint8_t{0}, retiring(), fade_pos(), fade_len(),
                            current_model_latency(), probe->active_initializes.load(),
                            m ? m->channels[0].settings.bands[0] : 0.0f});
    return status;
  }
};

const clap_plugin_factory_t* probed_factory() {
  static const clap_plugin_factory_t f{
      [](const clap_plugin_factory_t*) -> std::uint32_t { return 1; },
      [](const clap_plugin_factory_t*, std::uint32_t) { return descriptor(); },
      [](const clap_plugin_factory_t*, const clap_host_t* host, const char*) -> const clap_plugin_t* {
        return (new pfw::clap::ClapPlugin<ProbedPlugin>(host, descriptor()))->clap_plugin();
      }};
  return &f;
}

const clap_plugin_entry_t probed_entry{
    pfw::clap::kClapVersion, [](const char*) { return true; }, [] {},
    [](const char* id) -> const void* {
      return std::string_view(id) == CLAP_PLUGIN_FACTORY_ID ? probed_factory() : nullptr;
    }};

// Waits (without a deadline that matters on a loaded machine) until pred holds.
bool wait_for(const std::function<bool()>& pred, double seconds = 120.0) {
  const auto until = clock_type::now() + std::chrono::duration<double>(seconds);
  while (clock_type::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

struct StateLoadTest : ::testing::Test {
  std::unique_ptr<pfw_host::ClapModule> module = pfw_host::ClapModule::from_entry(&probed_entry).value();
  std::unique_ptr<pfw_host::HostInstance> host = make();
  ProbedPlugin& object = *static_cast<pfw::clap::ClapPlugin<ProbedPlugin>*>(
                              static_cast<pfw::clap::ClapPluginBase*>(host->plugin()->plugin_data))
                              ->object();
  Probe& probe = *object.probe;

  ~StateLoadTest() override { probe.gate_open = true; }

  std::unique_ptr<pfw_host::HostInstance> make() {
    return pfw_host::HostInstance::create(*module, descriptor()->id).value();
  }
  // A saved state: the defaults with these values set (made by an instance never activated).
  std::string state_with(const std::vector<pfw_host::ParamEvent>& values) {
    auto other = make();
    other->flush(values);
    return other->save_state().value();
  }
  void run(std::uint32_t frames = 256) {
    std::vector<float> l(frames), r(frames);
    for (std::uint32_t k = 0; k < frames; ++k, ++phase) l[k] = r[k] = 0.25f * std::sin(0.13f * static_cast<float>(phase % 4096));
    host->process({l.data(), r.data()}, {l.data(), r.data()}, frames);
  }
  std::uint64_t phase = 0;
};

// A state load that changes the oversampling of an active real-time instance while another
// thread processes: the state thread builds nothing; the old model plays on until the
// worker's model is swapped in with the crossfade; the latency follows as for automation
// (the new value reported from the swap on, the host asked once for a restart to take it).
TEST_F(StateLoadTest, ChangedOversamplingIsBuiltOnTheWorkerAndCrossfadedIn) {
  const std::string four = state_with({{0, pid("os"), 2.0}, {0, pid("l_band_1"), 3.0}});
  ASSERT_TRUE(host->activate(48000.0, 1, 256));
  ASSERT_TRUE(host->start_processing());
  const std::uint32_t old_latency = host->latency();
  ASSERT_EQ(old_latency, 60u);  // 48 kHz, 2x
  const StereoModel* old_model = object.model();
  const int builds_at_activation = probe.initialize_builds.load();

  probe.gate_open = false;
  std::atomic<bool> stop{false};
  std::vector<double> call_ms;  // one per process call, as the probe's records
  call_ms.reserve(1 << 16);
  std::thread::id audio_thread;
  std::thread audio([&] {
    audio_thread = std::this_thread::get_id();
    std::vector<float> l(256), r(256);
    std::uint64_t n = 0;
    while (!stop.load()) {
      for (std::uint32_t k = 0; k < 256; ++k, ++n) l[k] = r[k] = 0.25f * std::sin(0.13f * static_cast<float>(n % 4096));
      const auto t0 = clock_type::now();
      host->process({l.data(), r.data()}, {l.data(), r.data()}, 256);
      call_ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  ASSERT_TRUE(wait_for([&] { return probe.call_count() >= 8; }));

  ASSERT_TRUE(host->load_state(four));
  EXPECT_EQ(probe.active_initializes.load(), 1);
  EXPECT_EQ(probe.initialize_builds.load(), builds_at_activation);  // nothing built under the lock
  EXPECT_EQ(host->value(pid("os")), 2.0);                            // the parameters are back at once
  EXPECT_EQ(host->value(pid("l_band_1")), 3.0);
  // The worker holds the build back: the old model plays on.
  const std::size_t at_load = probe.call_count();
  ASSERT_TRUE(wait_for([&] { return probe.call_count() >= at_load + 16; }));
  EXPECT_EQ(probe.worker_builds.load(), 0);

  probe.gate_open = true;
  ASSERT_TRUE(wait_for([&] {
    const auto calls = probe.snapshot();
    return !calls.empty() && calls.back().model != old_model && calls.back().retiring == nullptr;
  }));
  stop = true;
  audio.join();

  EXPECT_EQ(probe.worker_builds.load(), 1);  // one build, on the worker
  EXPECT_NE(probe.build_thread, std::this_thread::get_id());
  EXPECT_NE(probe.build_thread, audio_thread);
  EXPECT_EQ(probe.initialize_builds.load(), builds_at_activation);

  const auto calls = probe.snapshot();
  std::size_t swap = 0;
  while (swap < calls.size() && calls[swap].model == old_model) {
    EXPECT_EQ(calls[swap].factor, 2);
    EXPECT_EQ(calls[swap].retiring, nullptr);
    EXPECT_EQ(calls[swap].latency, old_latency);
    ++swap;
  }
  ASSERT_LT(swap, calls.size());
  EXPECT_GE(swap, at_load + 16);  // the load itself swapped nothing
  EXPECT_EQ(calls[swap].loads, 1);
  EXPECT_EQ(calls[swap].factor, 4);
  EXPECT_EQ(calls[swap].retiring, old_model);  // crossfaded from the model that played
  EXPECT_EQ(calls[swap].fade_len, 1024u);
  EXPECT_EQ(calls[swap].fade_pos, 256u);
  EXPECT_EQ(calls[swap].latency, 66u);  // 48 kHz, 4x, from the swap on
  ASSERT_GE(calls.size(), swap + 5);
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(calls[swap + i].retiring, old_model);
    EXPECT_EQ(calls[swap + i].fade_pos, 256u * (i + 1));
  }
  EXPECT_EQ(calls[swap + 4].retiring, nullptr);  // handed to the worker after the fade
  for (std::size_t i = swap; i < calls.size(); ++i) EXPECT_EQ(calls[i].latency, 66u);

  // The latency rule of an active instance: the host is asked once for a restart and learns
  // the new value at the next activation, which keeps the model it finds.
  EXPECT_EQ(host->log().restart_requests, 1);
  EXPECT_EQ(host->latency(), old_latency);
  const StereoModel* new_model = object.model();
  host->stop_processing();
  host->deactivate();
  ASSERT_TRUE(host->activate(48000.0, 1, 256));
  EXPECT_EQ(host->latency(), 66u);
  EXPECT_EQ(object.model(), new_model);

  // The figures (not asserted): the longest process call in each stretch of the run.
  ASSERT_EQ(call_ms.size(), calls.size());
  const auto longest = [&](std::size_t from, std::size_t to) {
    return from < to ? *std::max_element(call_ms.begin() + static_cast<std::ptrdiff_t>(from),
                                         call_ms.begin() + static_cast<std::ptrdiff_t>(to))
                     : 0.0;
  };
  std::size_t load = 0;
  while (load < calls.size() && calls[load].loads == 0) ++load;
  std::printf("state load 2x -> 4x at 48 kHz, 256-sample blocks on another thread: longest process call %.3f ms "
              "(before the load %.3f, from the load to the swap %.3f, crossfade %.3f, after %.3f; %zu calls)\n",
              longest(0, calls.size()), longest(0, load), longest(load, swap), longest(swap, swap + 4),
              longest(swap + 4, calls.size()), calls.size());
}

// State loads into an active real-time instance that need no new whole model go the way of
// automation too: no build anywhere, the model and the host's latency stay, and changed band
// settings reach the model through the worker's modal computation.
TEST_F(StateLoadTest, LoadsThatKeepTheOversamplingKeepTheModel) {
  struct Case {
    const char* what;
    std::vector<pfw_host::ParamEvent> values;
    float band_1;
  };
  const std::vector<Case> cases = {
      {"the defaults again", {}, 0.0f},
      {"bands, eq on, level, mode, transformer",
       {{0, pid("l_band_1"), -6.0},
        {0, pid("r_band_29"), 4.5},
        {0, pid("r_eq_on"), 0.0},
        {0, pid("l_level"), 0.7},
        {0, pid("mode"), 1.0},
        {0, pid("xfmr"), 1.0},
        {0, pid("xsat"), 4.0}},
       -6.0f},
  };
  ASSERT_TRUE(host->activate(48000.0, 1, 256));
  ASSERT_TRUE(host->start_processing());
  for (int i = 0; i < 4; ++i) run();
  const StereoModel* first = object.model();
  const std::uint32_t latency = host->latency();
  const int computes = probe.worker_computes.load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(host->load_state(state_with(c.values)));
    ASSERT_TRUE(wait_for([&] {
      run();
      const auto calls = probe.snapshot();
      return calls.back().left_band_1 == c.band_1;
    }));
    for (int i = 0; i < 8; ++i) run();
    const auto calls = probe.snapshot();
    EXPECT_EQ(calls.back().model, first);
    EXPECT_EQ(calls.back().latency, latency);
  }
  EXPECT_EQ(probe.initialize_builds.load(), 1);  // the activation's
  EXPECT_EQ(probe.worker_builds.load(), 0);
  EXPECT_GT(probe.worker_computes.load(), computes);  // the new bands, on the worker
  EXPECT_EQ(host->log().restart_requests, 0);
}

// A state load that puts the oversampling back while the worker builds for an automated
// change: as when the automation itself goes back, the model that arrives is dropped and
// nothing is swapped.
TEST_F(StateLoadTest, LoadThatUndoesAPendingOversamplingChangeDropsTheArrivingModel) {
  const std::string two = state_with({});
  ASSERT_TRUE(host->activate(48000.0, 1, 256));
  ASSERT_TRUE(host->start_processing());
  const StereoModel* first = object.model();
  probe.gate_open = false;
  std::vector<float> l(256), r(256);
  host->process({l.data(), r.data()}, {l.data(), r.data()}, 256, {{0, pid("os"), 2.0}});
  ASSERT_TRUE(object.rebuild_requested());
  ASSERT_TRUE(host->load_state(two));
  probe.gate_open = true;
  ASSERT_TRUE(wait_for([&] {
    run();
    return !object.rebuild_requested();
  }));
  for (int i = 0; i < 8; ++i) run();
  EXPECT_EQ(object.model(), first);
  EXPECT_EQ(object.retiring(), nullptr);
  EXPECT_EQ(probe.worker_builds.load(), 1);
  EXPECT_EQ(probe.initialize_builds.load(), 1);
  EXPECT_EQ(host->log().restart_requests, 0);
}

// A state load during a whole-model crossfade frees no model on the state thread: the reset
// that follows the load ends the crossfade, and the model that faded out goes to the worker.
TEST_F(StateLoadTest, LoadDuringACrossfadeHandsTheOldModelToTheWorker) {
  ASSERT_TRUE(host->activate(48000.0, 1, 256));
  ASSERT_TRUE(host->start_processing());
  const StereoModel* first = object.model();
  std::vector<float> l(256), r(256);
  host->process({l.data(), r.data()}, {l.data(), r.data()}, 256, {{0, pid("os"), 2.0}});
  ASSERT_TRUE(wait_for([&] {
    run();
    return object.retiring() != nullptr;
  }));
  ASSERT_EQ(object.retiring(), first);
  const StereoModel* second = object.model();
  const int drops = probe.worker_model_drops.load();
  ASSERT_TRUE(host->load_state(state_with({{0, pid("os"), 2.0}})));
  EXPECT_EQ(object.model(), second);
  EXPECT_EQ(object.retiring(), first);  // still owned here, its fade counted as done
  EXPECT_EQ(object.fade_pos(), object.fade_len());
  run();
  EXPECT_EQ(object.retiring(), nullptr);
  EXPECT_TRUE(wait_for([&] { return probe.worker_model_drops.load() == drops + 1; }, 30.0));
  EXPECT_EQ(probe.initialize_builds.load(), 1);
}

// Offline, and before the first activation, a loaded oversampling is built at once where it
// is loaded, as ever.
TEST_F(StateLoadTest, OfflineAndBeforeActivationTheModelIsBuiltAtOnce) {
  const std::string four = state_with({{0, pid("os"), 2.0}});

  // Before activation: the load restores the values; the activation builds for them.
  ASSERT_TRUE(host->load_state(four));
  EXPECT_EQ(probe.active_initializes.load(), 0);
  EXPECT_EQ(object.model(), nullptr);
  ASSERT_TRUE(host->activate(48000.0, 1, 256));
  ASSERT_NE(object.model(), nullptr);
  EXPECT_EQ(object.model()->factor, 4);
  EXPECT_EQ(host->latency(), 66u);

  // Offline: the load builds under the lock and the latency goes the way of a re-activation.
  const auto* render = host->extension<clap_plugin_render_t>(CLAP_EXT_RENDER);
  ASSERT_NE(render, nullptr);
  ASSERT_TRUE(render->set(host->plugin(), CLAP_RENDER_OFFLINE));
  ASSERT_TRUE(host->start_processing());
  run();
  const int builds = probe.initialize_builds.load();
  ASSERT_TRUE(host->load_state(state_with({{0, pid("os"), 0.0}})));
  EXPECT_EQ(probe.initialize_builds.load(), builds + 1);
  ASSERT_NE(object.model(), nullptr);
  EXPECT_EQ(object.model()->factor, 1);
  EXPECT_EQ(object.retiring(), nullptr);
  run();
  EXPECT_EQ(probe.snapshot().back().factor, 1);
  EXPECT_EQ(probe.worker_builds.load(), 0);
  EXPECT_EQ(host->log().restart_requests, 1);
}

}  // namespace
}  // namespace vrk_h47
