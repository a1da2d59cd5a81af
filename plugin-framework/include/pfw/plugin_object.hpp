// What the framework and a plug-in object say to each other, without CLAP: the buffer
// configuration, the initialization and process contexts, the audio buffer of one piece.
//
// A plug-in object P used with pfw::clap::ClapPlugin<P> provides:
//   using Task = ...;                                        // its background task type
//   static std::span<const AudioPortLayout> audio_layouts(); // first = the one offered
//   std::shared_ptr<pfw::Params> shared_params();
//   std::function<void(Task&&)> background_executor();       // runs on "bg-worker"
//   bool initialize(const AudioPortLayout&, const BufferConfig&, InitContext&);
//   void reset();
//   ProcessStatus process(AudioBuffer&, ProcessContext<Task>&);
// The framework calls initialize, reset and process with the object locked, reset and process
// with flush-to-zero on.
#pragma once

#include <cstdint>
#include <span>

#include "pfw/worker.hpp"

namespace pfw {

enum class ProcessMode : std::uint8_t { Realtime, Buffered, Offline };
enum class ProcessStatus : std::uint8_t { Normal, Error };

struct AudioPortLayout {
  std::uint32_t main_input_channels = 2;
  std::uint32_t main_output_channels = 2;
};

struct BufferConfig {
  float sample_rate = 48000.0f;
  std::uint32_t min_block = 1;
  std::uint32_t max_block = 4096;
  ProcessMode mode = ProcessMode::Realtime;
};

class InitContext {
 public:
  explicit InitContext(std::uint32_t& latency, bool active = false) : latency_(latency), active_(active) {}
  // Latency in host samples.
  void set_latency(std::uint32_t samples) noexcept { latency_ = samples; }
  // True when the instance is active already and is initialised again (a state load, a change
  // of the render mode): the host may be processing, and its audio thread waits for this call.
  bool active() const noexcept { return active_; }

 private:
  std::uint32_t& latency_;
  bool active_;
};

// One piece of a host block, processed in place: channels[c][0 .. frames).
struct AudioBuffer {
  static constexpr std::uint32_t kMaxChannels = 8;
  float* channels[kMaxChannels] = {};
  std::uint32_t channel_count = 0;
  std::uint32_t frames = 0;

  std::span<float> channel(std::uint32_t c) const noexcept { return {channels[c], frames}; }
};

template <class Task>
class ProcessContext {
 public:
  ProcessContext(Worker<Task>* worker, std::uint32_t& latency) : worker_(worker), latency_(latency) {}
  // Latency in host samples; the framework tells the host when it differs from the last one.
  void set_latency(std::uint32_t samples) noexcept { latency_ = samples; }
  // One attempt without waiting; false leaves the task with the caller, who frees it.
  bool try_queue(Task& task) noexcept { return worker_ != nullptr && worker_->try_queue(task); }
  bool try_queue(Task&& task) noexcept { return try_queue(task); }

 private:
  Worker<Task>* worker_;
  std::uint32_t& latency_;
};

}  // namespace pfw
