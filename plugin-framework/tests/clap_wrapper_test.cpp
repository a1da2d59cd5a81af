// The CLAP wrapper driven through the test host with a probe plug-in object that records what
// it sees: pieces of blocks, parameter values, flush-to-zero, overlapping calls, worker tasks.
#include "pfw/clap/clap_plugin.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pfw/ftz_guard.hpp"
#include "pfw/param_map.hpp"
#include "pfw_host/clap_host.hpp"
#include "test_params.hpp"

namespace pfw {
namespace {

// The task type queued from process; the executor ignores its contents.
struct ProbeTask {
  int value = 0;
};

// One record per call to process, taken before the samples are changed.
struct Piece {
  std::uint32_t frames;
  double gain;
  double gain_first_smoothed;
  double os;
  bool ftz;
};

// Shared between the probe object, its worker closure and the test.
struct ProbeLog {
  std::mutex mutex;
  std::vector<Piece> pieces;
  // Number of probe calls currently running; Enter sets overlap when it is above zero on entry.
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::atomic<int> initialize_calls{0};
  std::atomic<int> reset_calls{0};
  // Starts true and is cleared by any reset that finds flush-to-zero off.
  std::atomic<bool> reset_ftz{true};
  std::atomic<int> tasks_run{0};
  std::atomic<int> refused{0};
  std::string task_thread;
  // Reported from both initialize and process; a test changes it to see how the wrapper reacts.
  std::uint32_t latency = 17;
  // When set, process queues one task per call and counts refusals.
  bool queue_tasks = false;
  float last_rate = 0.0f;
  ProcessMode last_mode = ProcessMode::Realtime;
  bool last_active = false;
};

class Probe {
 public:
  using Task = ProbeTask;
  // A stereo and a mono layout, which the wrapper offers as two port configurations.
  static std::span<const AudioPortLayout> audio_layouts() {
    static constexpr AudioPortLayout layouts[] = {{2, 2}, {1, 1}};
    return layouts;
  }
  std::shared_ptr<Params> shared_params() const { return params; }
  // The closure holds its own share of the log and records the name of the thread it runs on, read
  // with pthread_getname_np.
  std::function<void(Task&&)> background_executor() {
    return [log = log](Task&&) {
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      {
        std::lock_guard lock(log->mutex);
        log->task_thread = name;
      }
      ++log->tasks_run;
    };
  }
  bool initialize(const AudioPortLayout&, const BufferConfig& config, InitContext& context) {
    Enter e(*log);
    ++log->initialize_calls;
    log->last_rate = config.sample_rate;
    log->last_mode = config.mode;
    log->last_active = context.active();
    // A non-positive or NaN rate is refused, which makes activation fail.
    if (!(config.sample_rate > 0.0f)) return false;
    context.set_latency(log->latency);
    return true;
  }
  void reset() {
    Enter e(*log);
    ++log->reset_calls;
    if (!FtzGuard::flush_to_zero_on()) log->reset_ftz = false;
  }
  // Doubles every sample in place, so a processed frame of the 0.25 input reads 0.5 and untouched
  // frames keep 0.25.
  ProcessStatus process(AudioBuffer& buffer, ProcessContext<Task>& context) {
    Enter e(*log);
    {
      std::lock_guard lock(log->mutex);
      log->pieces.push_back({buffer.frames, params->gain.value(), params->gain.smoother().value_at(0),
                             params->os.value(), FtzGuard::flush_to_zero_on()});
    }
    for (std::uint32_t c = 0; c < buffer.channel_count; ++c) {
      for (auto& s : buffer.channel(c)) s *= 2.0f;
    }
    if (log->queue_tasks && !context.try_queue(ProbeTask{1})) ++log->refused;
    // Reported on every call; the latency test shows the wrapper acts only on a change.
    context.set_latency(log->latency);
    return ProcessStatus::Normal;
  }

  // Stands in for an editor's GUI extension.
  const void* clap_extension(std::string_view id, clap::ClapPluginBase& wrapper) {
    // Answers one custom id with the wrapper's address, so a test can check the pointer reaches
    // the host unchanged.
    return id == "kuv.probe-ext" ? static_cast<const void*>(&wrapper) : nullptr;
  }

  std::shared_ptr<TestParams> params = std::make_shared<TestParams>();
  std::shared_ptr<ProbeLog> log = std::make_shared<ProbeLog>();

 private:
  // Marks a call into the object and notes when two calls overlap.
  struct Enter {
    explicit Enter(ProbeLog& l) : log(l) {
      // fetch_add returns the count before this call, so any nonzero value means another call was
      // still inside.
      if (log.inside.fetch_add(1) != 0) log.overlap = true;
      // Widen the window in which an overlap would show.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
      while (std::chrono::steady_clock::now() < until) {
      }
    }
    ~Enter() { log.inside.fetch_sub(1); }
    ProbeLog& log;
  };
};

// Static, so the pointer handed to the host stays valid; the feature list ends in nullptr as CLAP
// lists do.
const clap_plugin_descriptor_t* probe_descriptor() {
  static const char* features[] = {"audio-effect", nullptr};
  static const clap_plugin_descriptor_t d{clap::kClapVersion, "com.example.probe", "Probe", "KUV", "",
                                          "", nullptr, "9.9.9", "", features};
  return &d;
}

// Offers one plug-in and builds a ClapPlugin<Probe> on each create, whatever id is asked for.
const clap_plugin_factory_t* probe_factory() {
  static const clap_plugin_factory_t f{
      [](const clap_plugin_factory_t*) -> std::uint32_t { return 1; },
      [](const clap_plugin_factory_t*, std::uint32_t) { return probe_descriptor(); },
      [](const clap_plugin_factory_t*, const clap_host_t* host, const char*) -> const clap_plugin_t* {
        return (new clap::ClapPlugin<Probe>(host, probe_descriptor()))->clap_plugin();
      }};
  return &f;
}

// Module entry: init succeeds, deinit does nothing, and only the plug-in factory id is answered.
const clap_plugin_entry_t probe_entry{
    clap::kClapVersion, [](const char*) { return true; }, [] {},
    [](const char* id) -> const void* {
      return std::string_view(id) == CLAP_PLUGIN_FACTORY_ID ? probe_factory() : nullptr;
    }};

int threads_named(const std::string& name) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(e.path() / "comm");
    std::string s;
    std::getline(comm, s);
    n += s == name ? 1 : 0;
  }
  return n;
}

// Each test gets a fresh module, instance and probe. The wrapper is recovered from plugin_data
// through ClapPluginBase, the type stored there, and gain and os use the same stable ids the
// wrapper gives the host.
struct WrapperTest : ::testing::Test {
  std::unique_ptr<pfw_host::ClapModule> module = pfw_host::ClapModule::from_entry(&probe_entry).value();
  std::unique_ptr<pfw_host::HostInstance> host =
      pfw_host::HostInstance::create(*module, "com.example.probe").value();
  clap::ClapPlugin<Probe>* wrapper =
      static_cast<clap::ClapPlugin<Probe>*>(static_cast<clap::ClapPluginBase*>(host->plugin()->plugin_data));
  Probe& probe = *wrapper->object();
  ProbeLog& log = *probe.log;
  clap_id gain = stable_param_id("gain");
  clap_id os = stable_param_id("os");

  // 4096 frames of constant input, so a doubled sample reads 0.5 or -1.0 and the first untouched
  // frame keeps its input value.
  std::vector<float> left = std::vector<float>(4096, 0.25f);
  std::vector<float> right = std::vector<float>(4096, -0.5f);

  // Input and output are the same buffers, so processing is in place.
  clap_process_status run(std::uint32_t frames, const std::vector<pfw_host::ParamEvent>& events = {}) {
    return host->process({left.data(), right.data()}, {left.data(), right.data()}, frames, events);
  }
  // Empties the log under its lock, so each check sees only the pieces since the last take.
  std::vector<Piece> take_pieces() {
    std::lock_guard lock(log.mutex);
    return std::exchange(log.pieces, {});
  }
};

// Gain is -12..12 and only automatable; the second parameter is also stepped. Unknown id 12345,
// the text "nan" and a NaN value all give no answer.
TEST_F(WrapperTest, ParameterInfoUsesStableIdsGroupsAndPlainRanges) {
  const auto infos = host->param_infos();
  ASSERT_EQ(infos.size(), 4u);
  EXPECT_EQ(infos[0].id, gain);
  EXPECT_STREQ(infos[0].name, "Gain");
  EXPECT_STREQ(infos[0].module, "G");
  EXPECT_EQ(infos[0].min_value, -12.0);
  EXPECT_EQ(infos[0].max_value, 12.0);
  EXPECT_EQ(infos[0].flags, static_cast<std::uint32_t>(CLAP_PARAM_IS_AUTOMATABLE));
  EXPECT_EQ(infos[1].flags, static_cast<std::uint32_t>(CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED));
  EXPECT_EQ(host->value_text(gain, 3.0), "3.00 dB");
  EXPECT_EQ(host->text_value(os, "2"), 2.0);
  EXPECT_EQ(host->text_value(gain, "nan"), std::nullopt);
  EXPECT_EQ(host->value(12345), std::nullopt);
  EXPECT_EQ(host->value_text(gain, std::nan("")), std::nullopt);
}

TEST_F(WrapperTest, ExtensionsOfTheFrameworkAndOfTheObject) {
  for (const char* id : {CLAP_EXT_AUDIO_PORTS, CLAP_EXT_PARAMS, CLAP_EXT_STATE, CLAP_EXT_LATENCY,
                         CLAP_EXT_RENDER}) {
    EXPECT_NE(host->extension<void>(id), nullptr) << id;
  }
  EXPECT_EQ(host->extension<void>("kuv.probe-ext"), static_cast<const void*>(wrapper));
  EXPECT_EQ(host->extension<void>("clap.gui"), nullptr);
  EXPECT_EQ(host->plugin()->get_extension(host->plugin(), nullptr), nullptr);
  const auto* ports = host->extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
  clap_audio_port_info_t info{};
  EXPECT_EQ(ports->count(host->plugin(), true), 1u);
  ASSERT_TRUE(ports->get(host->plugin(), 0, false, &info));
  EXPECT_EQ(info.channel_count, 2u);
  EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
  EXPECT_FALSE(ports->get(host->plugin(), 1, false, &info));

  // Stereo and mono layouts; the host selects one while the plug-in is deactivated.
  const auto* configs = host->extension<clap_plugin_audio_ports_config_t>(CLAP_EXT_AUDIO_PORTS_CONFIG);
  ASSERT_NE(configs, nullptr);
  ASSERT_EQ(configs->count(host->plugin()), 2u);
  clap_audio_ports_config_t c{};
  ASSERT_TRUE(configs->get(host->plugin(), 1, &c));
  EXPECT_STREQ(c.name, "Mono");
  EXPECT_EQ(c.main_input_channel_count, 1u);
  EXPECT_STREQ(c.main_output_port_type, CLAP_PORT_MONO);
  EXPECT_FALSE(configs->get(host->plugin(), 2, &c));
  // Index 5 is out of range; selecting config 1 then changes port 0 to one channel.
  EXPECT_FALSE(configs->select(host->plugin(), 5));
  ASSERT_TRUE(configs->select(host->plugin(), 1));
  ASSERT_TRUE(ports->get(host->plugin(), 0, true, &info));
  EXPECT_EQ(info.channel_count, 1u);
  ASSERT_TRUE(host->activate(48000, 1, 64));
  // Once active, selection is refused.
  EXPECT_FALSE(configs->select(host->plugin(), 0));
}

TEST_F(WrapperTest, BlocksAreSplitAtParameterEvents) {
  ASSERT_TRUE(host->activate(48000, 1, 4096));
  ASSERT_TRUE(host->start_processing());
  take_pieces();
  // Events at 10 and 40 split the 64 frames into 10, 30 and 24. All events at one offset are
  // applied before the next piece and the last one wins (3.0 at 10); the event at 0 makes no empty
  // piece, and the one at 100 lies past the block.
  const auto status = run(64, {{0, gain, 1.0}, {10, gain, 2.0}, {10, gain, 3.0}, {40, os, 2.0},
                               {40, gain, 4.0}, {100, gain, 5.0}});
  EXPECT_EQ(status, CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
  const auto pieces = take_pieces();
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].frames, 10u);
  EXPECT_EQ(pieces[0].gain, 1.0);
  EXPECT_EQ(pieces[1].frames, 30u);
  EXPECT_EQ(pieces[1].gain, 3.0);
  EXPECT_EQ(pieces[1].os, 1.0);
  EXPECT_EQ(pieces[2].frames, 24u);
  EXPECT_EQ(pieces[2].gain, 4.0);
  EXPECT_EQ(pieces[2].os, 2.0);
  EXPECT_EQ(host->value(gain), 5.0);  // beyond the block: applied at its end
  // Processed in place on the host's buffers.
  EXPECT_EQ(left[0], 0.5f);
  EXPECT_EQ(right[63], -1.0f);
  // Frame 64 lies past the block and keeps its input.
  EXPECT_EQ(left[64], 0.25f);
}

TEST_F(WrapperTest, BadEventsNeitherSplitNorHarm) {
  ASSERT_TRUE(host->activate(48000, 1, 4096));
  host->start_processing();
  run(8, {{0, gain, 2.0}});
  take_pieces();
  // Id 999 names no parameter and is ignored.
  run(16, {{4, gain, std::nan("")}, {6, gain, INFINITY}, {8, 999, 1.0}, {9, gain, 1e9}});
  const auto pieces = take_pieces();
  EXPECT_EQ(host->value(gain), 12.0);  // clamped; the non-finite ones refused
  for (const auto& p : pieces) EXPECT_TRUE(std::isfinite(p.gain));
  // Zero frames: one empty piece, so the object still runs its housekeeping.
  run(0, {{0, gain, -1.0}});
  const auto empty = take_pieces();
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].frames, 0u);
  EXPECT_EQ(empty[0].gain, -1.0);
}

TEST_F(WrapperTest, BlocksLongerThanAnnouncedArriveInPiecesOfTheMaximum) {
  ASSERT_TRUE(host->activate(48000, 1, 100));
  host->start_processing();
  take_pieces();
  // With at most 100 frames per call and an event at 120, the 250 frames become 0-100, 100-120,
  // 120-220 and 220-250: the piece before the event is cut short and the count of 100 starts again
  // after it.
  run(250, {{120, gain, 2.0}});
  const auto pieces = take_pieces();
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0].frames, 100u);
  EXPECT_EQ(pieces[1].frames, 20u);
  EXPECT_EQ(pieces[2].frames, 100u);
  EXPECT_EQ(pieces[2].gain, 2.0);
  EXPECT_EQ(pieces[3].frames, 30u);
  EXPECT_EQ(left[249], 0.5f);
  EXPECT_EQ(left[250], 0.25f);
}

// Null plugin or process pointers get failure values instead of a call into the object.
TEST_F(WrapperTest, NullPluginPointersGetFallbacks) {
  const auto* params = host->extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  EXPECT_EQ(params->count(nullptr), 0u);
  EXPECT_FALSE(host->plugin()->activate(nullptr, 48000, 1, 64));
  EXPECT_EQ(host->plugin()->process(nullptr, nullptr), CLAP_PROCESS_ERROR);
  EXPECT_EQ(host->plugin()->process(host->plugin(), nullptr), CLAP_PROCESS_ERROR);
}

TEST_F(WrapperTest, SmoothingWalksThirtyMillisecondsAcrossPieces) {
  ASSERT_TRUE(host->activate(48000, 1, 4096));
  host->start_processing();
  run(1);
  take_pieces();
  // Gain jumps to 1.44, stored as float(1.44); the os event at 1000 only splits the block into
  // 1000 and 3096 frames.
  run(4096, {{0, gain, 1.44}, {1000, os, 0.0}});
  auto pieces = take_pieces();
  ASSERT_EQ(pieces.size(), 2u);
  // Thirty milliseconds at 48000 Hz is 1440 samples, so each sample moves the smoothed value by
  // 1.44/1440 from its start at 0. The second piece begins at frame 1000, so its first value is
  // step 1001, and after 4096 frames the walk has reached its target exactly.
  const double step = static_cast<double>(1.44f) / 1440.0;
  EXPECT_NEAR(pieces[0].gain_first_smoothed, step, 1e-15);         // first of 1440 equal steps
  EXPECT_NEAR(pieces[1].gain_first_smoothed, step * 1001, 1e-12);  // the walk goes on
  EXPECT_EQ(probe.params->gain.smoother().current(), static_cast<double>(1.44f));
}

TEST_F(WrapperTest, FlushToZeroIsOnInsideAndRestoredAfter) {
  ASSERT_FALSE(FtzGuard::flush_to_zero_on());
  ASSERT_TRUE(host->activate(44100, 1, 512));
  ASSERT_TRUE(host->start_processing());
  // One reset by the host here; reset_ftz still true means every counted reset saw flush-to-zero
  // on.
  host->plugin()->reset(host->plugin());
  run(7);
  EXPECT_FALSE(FtzGuard::flush_to_zero_on());
  EXPECT_TRUE(log.reset_ftz.load());
  EXPECT_EQ(log.reset_calls.load(), 2);
  const auto pieces = take_pieces();
  ASSERT_FALSE(pieces.empty());
  for (const auto& p : pieces) EXPECT_TRUE(p.ftz);
}

TEST_F(WrapperTest, LatencyIsReportedAtActivationAndChangesRequestARestart) {
  ASSERT_TRUE(host->activate(48000, 1, 4096));
  EXPECT_EQ(host->latency(), 17u);
  EXPECT_EQ(host->log().latency_changed, 1);
  host->start_processing();
  run(16);
  EXPECT_EQ(host->log().restart_requests, 0);
  // A new latency while active: the wrapper asks for a restart instead of changing the reported
  // value.
  log.latency = 40;
  run(16);
  run(16);
  EXPECT_EQ(host->log().restart_requests, 1);  // once, not on every block
  EXPECT_EQ(host->latency(), 17u);             // unchanged while active
  EXPECT_EQ(host->log().latency_changed, 1);
  host->stop_processing();
  host->deactivate();
  ASSERT_TRUE(host->activate(48000, 1, 4096));  // the host's restart
  EXPECT_EQ(host->latency(), 40u);
  EXPECT_EQ(host->log().latency_changed, 2);
  EXPECT_FALSE(host->activate(-1.0, 1, 16));  // refused rate: the object says no
}

TEST_F(WrapperTest, RenderModeReachesInitialize) {
  const auto* render = host->extension<clap_plugin_render_t>(CLAP_EXT_RENDER);
  ASSERT_NE(render, nullptr);
  ASSERT_TRUE(host->activate(96000, 1, 256));
  EXPECT_EQ(log.last_mode, ProcessMode::Realtime);
  EXPECT_FALSE(log.last_active);
  EXPECT_TRUE(render->set(host->plugin(), CLAP_RENDER_OFFLINE));
  EXPECT_EQ(log.last_mode, ProcessMode::Offline);  // re-initialized while active
  EXPECT_TRUE(log.last_active);
  // The re-initialization keeps the activation's 96000 Hz rate.
  EXPECT_EQ(log.last_rate, 96000.0f);
  // 7 is not a render mode.
  EXPECT_FALSE(render->set(host->plugin(), 7));
}

TEST_F(WrapperTest, GesturesReachTheHostAndTheValue) {
  ASSERT_TRUE(host->activate(48000, 1, 4096));
  // The normalized 0.75 maps into -12..12 as -12 + 0.75 * 24 = 6; the unknown id produces nothing,
  // so only one begin, value, end triple follows.
  wrapper->gestures().gesture("gain", 0.75);
  wrapper->gestures().gesture("unknown", 0.5);
  EXPECT_EQ(host->value(gain), 6.0);
  EXPECT_GE(host->log().flush_requests, 1);  // not processing: the host is asked to flush
  host->flush();
  auto& out = host->out_events();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
  EXPECT_EQ(out[1].type, CLAP_EVENT_PARAM_VALUE);
  EXPECT_EQ(out[1].value, 6.0);
  EXPECT_EQ(out[1].param_id, gain);
  EXPECT_EQ(out[2].type, CLAP_EVENT_PARAM_GESTURE_END);
  out.clear();
  host->start_processing();
  // While processing, the gesture's events go out during the next process call instead of a flush.
  wrapper->gestures().gesture("os", 0.0);
  run(32);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].value, 0.0);
}

TEST_F(WrapperTest, AudioThreadQueuesTasksForTheBgWorker) {
  // The worker thread already runs once the instance exists.
  EXPECT_GE(threads_named("bg-worker"), 1);
  log.queue_tasks = true;
  ASSERT_TRUE(host->activate(48000, 1, 4096));
  host->start_processing();
  for (int i = 0; i < 50; ++i) run(64);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);  // a loaded machine
  // Each of the 50 blocks queues one task that either runs or is refused, so the two counts must
  // sum to 50.
  while (std::chrono::steady_clock::now() < give_up && log.tasks_run.load() + log.refused.load() < 50) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(log.tasks_run.load() + log.refused.load(), 50);
  std::lock_guard lock(log.mutex);
  // The task ran on the worker, not on the audio thread.
  EXPECT_EQ(log.task_thread, "bg-worker");
}

TEST(WrapperLifetime, TheWorkerEndsWithTheInstance) {
  const int before = threads_named("bg-worker");
  auto module = pfw_host::ClapModule::from_entry(&probe_entry).value();
  {
    auto a = pfw_host::HostInstance::create(*module, "com.example.probe").value();
    auto b = pfw_host::HostInstance::create(*module, "com.example.probe").value();
    EXPECT_EQ(threads_named("bg-worker"), before + 2);  // one per instance
  }
  // Destroying the instances ends both workers.
  EXPECT_EQ(threads_named("bg-worker"), before);
}

TEST_F(WrapperTest, StateRoundTripsThroughStreamsOfAnyGrain) {
  ASSERT_TRUE(host->activate(48000, 1, 4096));
  run(4, {{0, gain, -7.25}, {0, os, 2.0}});
  probe.params->note = "written";
  const auto saved = host->save_state();
  ASSERT_TRUE(saved.has_value());
  // Writing one byte per call yields the same text; a stream failing after 20 bytes makes the save
  // fail.
  EXPECT_EQ(host->save_state({.bytes_per_call = 1, .fail_after = {}}), saved);
  EXPECT_FALSE(host->save_state({.bytes_per_call = 5, .fail_after = 20}).has_value());

  auto other = pfw_host::HostInstance::create(*module, "com.example.probe").value();
  // Loaded a byte at a time into a second instance, which then saves the identical text, persisted
  // field included.
  ASSERT_TRUE(other->load_state(*saved, {.bytes_per_call = 1, .fail_after = {}}));
  EXPECT_EQ(other->save_state(), saved);
  EXPECT_EQ(other->value(gain), -7.25);
}

TEST_F(WrapperTest, FailedOrGarbageLoadsKeepTheWholePreviousState) {
  ASSERT_TRUE(host->activate(48000, 1, 4096));
  run(4, {{0, gain, 3.5}});
  const auto before = host->save_state().value();
  const int inits = log.initialize_calls.load();
  std::string changed = before;
  // Turns the first "3.5" in the saved text, which the later check shows is the gain, into 9.5.
  changed.replace(changed.find("3.5"), 3, "9.5");
  // A stream that fails midway, garbage, an empty stream.
  EXPECT_FALSE(host->load_state(changed, {.bytes_per_call = 7, .fail_after = changed.size() - 3}));
  EXPECT_FALSE(host->load_state("{\"params\":{\"gain\":{\"f32\":1}"));
  EXPECT_FALSE(host->load_state(""));
  // None of the failed loads changed any value or re-ran initialize.
  EXPECT_EQ(host->save_state().value(), before);
  EXPECT_EQ(log.initialize_calls.load(), inits);
  ASSERT_FALSE(host->log().messages.empty());
  EXPECT_NE(host->log().messages.back().find("state load refused"), std::string::npos);
  // A good load re-initializes the active object, telling it so, and resets it.
  const int resets = log.reset_calls.load();
  ASSERT_TRUE(host->load_state(changed));
  EXPECT_EQ(host->value(gain), 9.5);
  EXPECT_EQ(log.initialize_calls.load(), inits + 1);
  EXPECT_TRUE(log.last_active);
  EXPECT_EQ(log.reset_calls.load(), resets + 1);
  // After a deactivation the next activation is a first one again.
  host->deactivate();
  ASSERT_TRUE(host->activate(48000, 1, 4096));
  EXPECT_FALSE(log.last_active);
}

TEST_F(WrapperTest, ProcessNeverOverlapsStateLoadsOrResets) {
  ASSERT_TRUE(host->activate(48000, 1, 4096));
  host->start_processing();
  const auto saved = host->save_state().value();
  std::atomic<bool> done{false};
  // Stands in for the host's main thread, loading state and resetting 200 times while this thread
  // keeps processing.
  std::thread main_thread([&] {
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(host->load_state(saved));
      host->plugin()->reset(host->plugin());
    }
    done = true;
  });
  std::vector<float> l(64), r(64);
  int calls = 0;
  while (!done.load()) {
    // Gain cycles through 0..4, so each block carries a change.
    host->process({l.data(), r.data()}, {l.data(), r.data()}, 64, {{3, gain, 1.0 * (calls % 5)}});
    ++calls;
  }
  main_thread.join();
  EXPECT_GT(calls, 0);
  // Enter in the probe would have latched overlap if any process call ran at the same time as a
  // load's initialize or a reset.
  EXPECT_FALSE(log.overlap.load());
}

}  // namespace
}  // namespace pfw
