// The plug-in object that the framework's CLAP wrapper creates once per instance.
//   initialize  builds the model for the host rate and oversampling (host main thread, object
//               locked); a state load into an active instance calls it too, and in real time
//               it then builds nothing: process follows a changed oversampling as it does
//               for automation,
//   reset       resets the model (flush-to-zero on),
//   process     runs one piece of a host block (audio thread, object locked, flush-to-zero on),
//   background_executor  is what "bg-worker" runs for each queued BackgroundTask.
// In real time the audio thread neither builds nor frees a model: finished models come over the
// model channel, obsolete ones go back to the worker as drop tasks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "pfw/plugin_object.hpp"
#include "vrk-common/ticho/silence_gate.hpp"
#include "vrk-h47-plugin/background_task.hpp"
#include "vrk-h47-plugin/plugin_params.hpp"
#include "vrk-h47-plugin/plugin_task_sinks.hpp"
#include "vrk_h47/clip_indicators.hpp"
#include "vrk_h47/stereo_model.hpp"

namespace vrk_h47 {

// Length in host samples of the crossfade of a whole-model swap at a host rate.
std::uint32_t model_fade_length(double host_rate) noexcept;
// Weight of the new model at a position of that crossfade (smoothstep, single precision).
float model_fade_weight(std::uint32_t pos, std::uint32_t len) noexcept;
// The oversampling factor of an "os" value: [1, 2, 4][clamp(v, 0, 2)].
std::uint8_t oversampling_setting(std::int32_t os) noexcept;

// Process calls a refused request waits before it is asked for again.
inline constexpr std::uint32_t kRetryCalls = 16;

class EqPlugin {
 public:
  using Task = BackgroundTask;

  EqPlugin();
  ~EqPlugin();
  EqPlugin(const EqPlugin&) = delete;
  EqPlugin& operator=(const EqPlugin&) = delete;

  // Stereo (2 in, 2 out) first, then mono (1 in, 1 out).
  static std::span<const pfw::AudioPortLayout> audio_layouts();

  std::shared_ptr<pfw::Params> shared_params() const { return params_; }
  const std::shared_ptr<PluginParams>& params() const noexcept { return params_; }
  const std::shared_ptr<ClipIndicators>& clip() const noexcept { return clip_; }

  std::function<void(Task&&)> background_executor();
  bool initialize(const pfw::AudioPortLayout& layout, const pfw::BufferConfig& config,
                  pfw::InitContext& context);
  void reset();
  pfw::ProcessStatus process(pfw::AudioBuffer& buffer, pfw::ProcessContext<Task>& context);

  // For tests and tools (same thread rules as process).
  double host_rate() const noexcept { return host_rate_; }
  bool offline() const noexcept { return offline_; }
  const StereoModel* model() const noexcept { return model_.get(); }
  StereoModel* model() noexcept { return model_.get(); }
  const StereoModel* retiring() const noexcept { return retiring_.get(); }
  std::uint32_t fade_pos() const noexcept { return fade_pos_; }
  std::uint32_t fade_len() const noexcept { return fade_len_; }
  bool rebuild_requested() const noexcept { return rebuild_requested_; }
  std::uint8_t requested_factor() const noexcept { return requested_factor_; }
  std::size_t scratch_size() const noexcept { return scratch_[0].size(); }
  std::uint32_t current_model_latency() const noexcept;

 private:
  std::uint8_t wanted_factor() const noexcept;
  void keep_model() noexcept;
  void size_scratch(std::uint32_t max_block);
  void install(std::unique_ptr<StereoModel> fresh, PluginContext& context);
  void drop_model(std::unique_ptr<StereoModel> model, PluginContext& context);
  void take_messages(std::uint8_t wanted, PluginContext& context);
  void follow_oversampling(std::uint8_t wanted, const EngineParams& snapshot, PluginContext& context);
  void retry_refused_requests() noexcept;
  void note_refused(const ModalRequestSink& sink) noexcept;
  void run_crossfade(const EngineParams& snapshot, LevelSmoothers& levels,
                     std::span<const std::span<float>> buffers);

  ModelReceiver model_rx_;
  ModelSender model_tx_;
  std::array<std::vector<float>, 2> scratch_;
  std::shared_ptr<PluginParams> params_ = std::make_shared<PluginParams>();
  std::shared_ptr<ClipIndicators> clip_ = std::make_shared<ClipIndicators>();
  std::unique_ptr<StereoModel> model_;
  double host_rate_ = 48000.0;
  std::unique_ptr<StereoModel> retiring_;
  std::uint32_t fade_pos_ = 0;
  std::uint32_t fade_len_ = 1024;
  vrk::SilenceGate silence_;
  ClipIndicators retiring_clip_;
  bool rebuild_requested_ = false;
  std::uint8_t requested_factor_ = 1;
  bool offline_ = false;
  // A refused build task: calls left before it is asked for again (0: none waiting).
  std::uint32_t build_retry_ = 0;
  // Per channel: calls left before a refused modal request is asked for again.
  std::array<std::uint32_t, 2> compute_retry_{0, 0};
};

}  // namespace vrk_h47
