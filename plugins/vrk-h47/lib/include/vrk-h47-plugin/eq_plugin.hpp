// The plug-in object that the framework's CLAP wrapper creates once per instance. For now it
// passes audio through; the engine's model, channel and crossfades plug in here:
//   initialize  builds the model for the host rate (host main thread, object locked),
//   reset       resets it (flush-to-zero on),
//   process     runs one piece of a host block (audio thread, object locked, flush-to-zero on),
//   background_executor  is what "bg-worker" runs for each queued BackgroundTask.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <span>

#include "pfw/plugin_object.hpp"
#include "vrk-h47-plugin/background_task.hpp"
#include "vrk-h47-plugin/plugin_params.hpp"

namespace vrk_h47 {

// Two floats shared by the audio thread and the editor (left, right).
struct ClipIndicators {
  std::array<std::atomic<float>, 2> side{0.0f, 0.0f};
};

class EqPlugin {
 public:
  using Task = BackgroundTask;

  EqPlugin();

  // Stereo (2 in, 2 out) first, then mono (1 in, 1 out).
  static std::span<const pfw::AudioPortLayout> audio_layouts();

  std::shared_ptr<pfw::Params> shared_params() const { return params_; }
  const std::shared_ptr<PluginParams>& params() const noexcept { return params_; }
  const std::shared_ptr<ClipIndicators>& clip() const noexcept { return clip_; }
  double host_rate() const noexcept { return host_rate_; }
  bool offline() const noexcept { return offline_; }

  std::function<void(Task&&)> background_executor();
  bool initialize(const pfw::AudioPortLayout& layout, const pfw::BufferConfig& config,
                  pfw::InitContext& context);
  void reset();
  pfw::ProcessStatus process(pfw::AudioBuffer& buffer, pfw::ProcessContext<Task>& context);

 private:
  std::shared_ptr<PluginParams> params_ = std::make_shared<PluginParams>();
  std::shared_ptr<ClipIndicators> clip_ = std::make_shared<ClipIndicators>();
  double host_rate_ = 48000.0;
  bool offline_ = false;
};

}  // namespace vrk_h47
