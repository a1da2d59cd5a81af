// Drives one EqPlugin as the framework does, without CLAP: its own "bg-worker" (optionally held
// back by a gate, so that tasks pile up), initialize / reset / process with a latency slot.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "pfw/logger.hpp"
#include "pfw/worker.hpp"
#include "vrk-h47-plugin/eq_plugin.hpp"

namespace vrk_h47::testing {

// Holds the worker's tasks back while closed.
class Gate {
 public:
  void close() { open_.store(false); }
  void open() { open_.store(true); }
  // A task counts itself as waiting, then polls each millisecond until the gate opens, so a test
  // can see how many tasks are held.
  void pass() {
    waiting_.fetch_add(1);
    while (!open_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    waiting_.fetch_sub(1);
  }
  // Tasks held at the gate now.
  int waiting() const { return waiting_.load(); }

 private:
  // The gate starts open, so tasks run as soon as the worker takes them until a test closes the
  // gate.
  std::atomic<bool> open_{true};
  std::atomic<int> waiting_{0};
};

struct Harness {
  std::unique_ptr<EqPlugin> plugin = std::make_unique<EqPlugin>();
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  // Incremented only after a task has run, so a value of n means n tasks have finished.
  std::atomic<int> tasks_run{0};
  std::unique_ptr<pfw::Worker<BackgroundTask>> worker;
  // The plug-in reports latency into this slot through the init and process contexts.
  std::uint32_t latency = 0;
  pfw::BufferConfig config;

  explicit Harness(bool with_worker = true) {
    // Without a worker, worker stays null and process hands that null to the context.
    if (!with_worker) return;
    auto run = plugin->background_executor();
    worker = std::make_unique<pfw::Worker<BackgroundTask>>(
        [run, gate = gate, count = &tasks_run](BackgroundTask&& t) {
          gate->pass();
          run(std::move(t));
          count->fetch_add(1);
        });
  }
  ~Harness() {
    // The gate opens before the worker is destroyed, so a task held in pass() can finish.
    gate->open();
    worker.reset();
  }

  EqPlugin& p() { return *plugin; }
  EqParams& eq() { return plugin->params()->eq; }

  bool init(double rate, std::uint32_t max_block = 4096, pfw::ProcessMode mode = pfw::ProcessMode::Realtime) {
    // The rate is stored as a float, so 1e39 arrives as infinity and 1e-39 as a tiny positive
    // value.
    config.sample_rate = static_cast<float>(rate);
    config.max_block = max_block;
    config.mode = mode;
    pfw::InitContext context(latency);
    const bool ok = plugin->initialize({}, config, context);
    // Smoothers are prepared only after a successful init, at the new rate. They are snapped to
    // the current level so that no ramp is left running.
    if (ok) prepare_smoothers();
    return ok;
  }
  void prepare_smoothers() {
    for (auto* side : {&eq().left, &eq().right}) {
      side->level.smoother().prepare(config.sample_rate, side->level.def().smoothing_ms);
      side->level.smoother().snap(side->level.value());
    }
  }
  // One piece, processed in place; smoothers handled as the framework does.
  pfw::ProcessStatus process(std::vector<std::vector<float>>& channels) {
    pfw::AudioBuffer buffer;
    buffer.channel_count = static_cast<std::uint32_t>(channels.size());
    // The frame count comes from the first channel and is 0 for an empty list. Every channel is
    // taken to have that length.
    buffer.frames = channels.empty() ? 0 : static_cast<std::uint32_t>(channels[0].size());
    for (std::size_t c = 0; c < channels.size(); ++c) buffer.channels[c] = channels[c].data();
    // Smoother targets are set before the plug-in runs, and the smoothers advance by the block's
    // frames afterwards.
    for (auto* side : {&eq().left, &eq().right}) side->level.smoother().set_target(side->level.value());
    pfw::ProcessContext<BackgroundTask> context(worker.get(), latency);
    const auto status = plugin->process(buffer, context);
    for (auto* side : {&eq().left, &eq().right}) side->level.smoother().advance(buffer.frames);
    return status;
  }
  // Stereo blocks of a sine until pred() holds (checked after each block) or the time is up.
  bool run_until(const std::function<bool()>& pred, std::uint32_t block = 256, double seconds = 60.0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::vector<float>> buf(2, std::vector<float>(block));
    while (std::chrono::steady_clock::now() < until) {
      fill_sine(buf);
      process(buf);
      if (pred()) return true;
      // The short pause between blocks gives the worker thread time to run.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }
  void fill_sine(std::vector<std::vector<float>>& buf) {
    for (std::size_t i = 0; i < buf[0].size(); ++i, ++phase) {
      // A 1 kHz sine at amplitude 0.25, computed against 48 kHz whatever the plug-in's rate. phase
      // persists across calls, so consecutive blocks join without a jump, and every channel gets
      // the same samples.
      const float x = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(phase) / 48000.0));
      for (auto& c : buf) c[i] = x;
    }
  }
  std::uint64_t phase = 0;
};

// Collects log records.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::pair<std::string, std::string>> records;  // target, text

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // Each record keeps its logger name and message text. base_sink's mutex serializes these
    // calls.
    records.emplace_back(std::string(msg.logger_name.data(), msg.logger_name.size()),
                         std::string(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}
};

}  // namespace vrk_h47::testing
