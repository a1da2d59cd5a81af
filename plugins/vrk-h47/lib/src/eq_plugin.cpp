// The plug-in object: construction, activation, reset and what it gives the framework.
#include "vrk-h47-plugin/eq_plugin.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "pfw/logger.hpp"
#include "vrk-h47-plugin/engine_snapshot.hpp"
#include "vrk-h47-plugin/task_closure.hpp"

namespace vrk_h47 {
namespace {

constexpr std::string_view kLogTarget = "kuv_vrk_h47";
// The scratch buffers hold at most this many samples per channel, whatever maximum block
// length a host announces; a longer block fades over its first part and counts the rest.
constexpr std::uint32_t kMaxScratch = 1u << 18;

}  // namespace

std::uint32_t model_fade_length(double host_rate) noexcept {
  if (host_rate < 75000.0) return 1024;
  if (host_rate < 150000.0) return 2048;
  return 4096;
}

std::uint8_t oversampling_setting(std::int32_t os) noexcept { return oversampling_factor(os); }

EqPlugin::EqPlugin() {
  auto [tx, rx] = pfw::make_channel<ModelMessage>(kModelChannelCapacity);
  model_tx_ = std::move(tx);
  model_rx_ = std::move(rx);
}

EqPlugin::~EqPlugin() = default;

std::span<const pfw::AudioPortLayout> EqPlugin::audio_layouts() {
  static constexpr pfw::AudioPortLayout layouts[] = {{2, 2}, {1, 1}};
  return layouts;
}

std::function<void(EqPlugin::Task&&)> EqPlugin::background_executor() {
  return TaskExecutorClosure{model_tx_, params_};
}

std::uint8_t EqPlugin::wanted_factor() const noexcept { return oversampling_setting(params_->eq.os.int_value()); }

std::uint32_t EqPlugin::current_model_latency() const noexcept { return model_ ? model_->latency() : 0; }

void EqPlugin::size_scratch(std::uint32_t max_block) {
  const std::uint32_t scratch = std::min(max_block, kMaxScratch);
  for (auto& s : scratch_) {
    s.clear();
    s.resize(scratch, 0.0f);
  }
}

void EqPlugin::keep_model() noexcept {
  for (ChannelModel& ch : model_->channels) {
    ch.offline = offline_;
    ch.requested.reset();
  }
  compute_retry_ = {0, 0};
}

bool EqPlugin::initialize(const pfw::AudioPortLayout&, const pfw::BufferConfig& config,
                          pfw::InitContext& context) {
  const float rate = config.sample_rate;
  if (!std::isfinite(rate) || !(rate > 0.0f)) return false;
  host_rate_ = static_cast<double>(rate);
  offline_ = config.mode == pfw::ProcessMode::Offline;
  const std::uint8_t factor = wanted_factor();
  const bool same_rate = model_ && model_->host_rate == host_rate_;

  if (same_rate && context.active() && !offline_) {
    // Initialised again while the audio thread may be waiting for this call (a state load):
    // nothing is built or freed here. The running model stays; when the oversampling no
    // longer matches it, process asks the worker for a model and crossfades to it, as for a
    // host's automation of the setting. Models and results on their way keep their path.
    keep_model();
    context.set_latency(current_model_latency());
    size_scratch(config.max_block);
    return true;
  }

  if (same_rate && model_->factor == factor) {
    keep_model();
  } else {
    auto built = build_model_boxed(host_rate_, factor, engine_snapshot(params_->eq), offline_);
    if (!built) {
      pfw::log_record(kLogTarget, spdlog::level::info, "VRK-H47: model sa nepostavil");
      return false;
    }
    model_ = std::move(*built);
  }

  context.set_latency(current_model_latency());
  while (auto message = model_rx_.try_recv()) {
    // Freed here, with whatever it carries.
  }
  rebuild_requested_ = false;
  build_retry_ = 0;
  compute_retry_ = {0, 0};
  retiring_.reset();
  size_scratch(config.max_block);
  return true;
}

void EqPlugin::reset() {
  if (model_) model_->reset();
  if (retiring_) fade_pos_ = fade_len_;
}

}  // namespace vrk_h47
