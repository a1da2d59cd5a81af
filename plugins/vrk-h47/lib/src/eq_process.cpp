// The plug-in's work for one piece of a host block (audio thread, object locked).
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <utility>

#include "vrk-h47-plugin/engine_snapshot.hpp"
#include "vrk-h47-plugin/eq_plugin.hpp"
#include "vrk-h47-plugin/task_closure.hpp"

namespace vrk_h47 {
namespace {

// Infinity and NaN (all exponent bits set) become 0.0; true when every sample is zero.
bool clean_input(std::span<const std::span<float>> buffers) noexcept {
  bool all_zero = true;
  for (const std::span<float> b : buffers) {
    for (float& x : b) {
      // Only the exponent field is tested, so every NaN and both infinities match whatever their
      // sign and mantissa; finite values, subnormals included, stay as they are.
      if ((std::bit_cast<std::uint32_t>(x) & 0x7F800000u) == 0x7F800000u) x = 0.0f;
      // Checked after the replacement, so a block holding only NaN or infinities counts as all
      // zero.
      all_zero = all_zero && x == 0.0f;
    }
  }
  return all_zero;
}

}  // namespace

float model_fade_weight(std::uint32_t pos, std::uint32_t len) noexcept {
  // A zero length counts as one sample instead of dividing by zero; t is capped at 1 once pos
  // passes len.
  const float t = std::min(static_cast<float>(pos) / static_cast<float>(std::max<std::uint32_t>(len, 1)), 1.0f);
  // Smoothstep 3t² − 2t³, with zero slope at both ends; e.g. pos 256 of 1024 gives t = 0.25 and
  // weight 0.15625.
  return t * t * (3.0f - 2.0f * t);
}

void EqPlugin::drop_model(std::unique_ptr<StereoModel> model, PluginContext& context) {
  if (!model) return;
  BackgroundTask task{DropModelTask{std::move(model)}};
  context.try_queue(task);  // refused: the model is freed here with the task
}

void EqPlugin::install(std::unique_ptr<StereoModel> fresh, PluginContext& context) {
  // The model already fading out goes to the worker first, because retiring_ is about to take the
  // current model.
  drop_model(std::move(retiring_), context);  // a crossfade still running is cut short
  // With no current model the fresh one starts at once without a fade; otherwise the fade restarts
  // from 0 over 1024 samples at 48 kHz, 2048 at 96 kHz.
  if (model_) {
    retiring_ = std::move(model_);
    fade_pos_ = 0;
    fade_len_ = model_fade_length(host_rate_);
  }
  model_ = std::move(fresh);
  compute_retry_ = {0, 0};
}

void EqPlugin::take_messages(std::uint8_t wanted, PluginContext& context) {
  while (auto message = model_rx_.try_recv()) {
    if (auto* ready = std::get_if<ModelReady>(&message->kind)) {
      // Any build answer, even an empty one, ends the wait, so follow_oversampling may ask again
      // on this same call.
      rebuild_requested_ = false;
      build_retry_ = 0;
      if (!ready->model) continue;
      // A model is kept only if it was built for the present host rate and the factor wanted now,
      // and the current model is not already at that factor; e.g. one built for 2 that arrives
      // after the setting went back to 1 is dropped.
      const bool fits = ready->host_rate == host_rate_ && ready->factor == wanted &&
                        ready->model->host_rate == host_rate_ &&
                        (!model_ || model_->factor != ready->factor);
      if (fits) {
        install(std::move(ready->model), context);
      } else {
        drop_model(std::move(ready->model), context);
      }
    } else if (auto* failed = std::get_if<ComputeFailed>(&message->kind)) {
      if (model_) on_modal_compute_failed(*model_, failed->request);
    } else if (auto* done = std::get_if<ComputeDone>(&message->kind)) {
      TaskForwarder forwarder(context);
      if (model_) {
        on_modal_compute_done(*model_, done->request, std::move(done->model), forwarder);
      } else {
        // With no model to take it, the result goes back to the worker, or is freed here if the
        // queue is full.
        forwarder.retire(std::move(done->model));
      }
    }
  }
}

void EqPlugin::follow_oversampling(std::uint8_t wanted, const EngineParams& snapshot, PluginContext& context) {
  if (!model_ || model_->factor == wanted) return;
  if (offline_) {
    // Offline, the build runs on this thread and is installed at once, with offline flags set.
    if (auto built = build_model_boxed(host_rate_, wanted, snapshot, true)) install(std::move(*built), context);
    return;  // a failed build is tried again on the next call
  }
  // After a refusal build_retry_ counts down once per call; reaching 0 clears the flag, so the
  // task is queued again on the 16th call after the refusal.
  if (build_retry_ > 0 && --build_retry_ == 0) rebuild_requested_ = false;
  // A pending build for the same factor is not asked for twice; a changed factor queues at once,
  // and the stale answer fails the fit test in take_messages.
  if (rebuild_requested_ && requested_factor_ == wanted) return;
  rebuild_requested_ = true;
  requested_factor_ = wanted;
  BackgroundTask task{BuildModelTask{host_rate_, wanted}};
  // A refused task is asked for again after a few calls, not on every one.
  build_retry_ = context.try_queue(task) ? 0 : kRetryCalls;
}

void EqPlugin::retry_refused_requests() noexcept {
  for (std::size_t i = 0; i < compute_retry_.size(); ++i) {
    // Needs model_, which process checks first; clearing requested lets request_modal_updates ask
    // again on this call.
    if (compute_retry_[i] > 0 && --compute_retry_[i] == 0) model_->channels[i].requested.reset();
  }
}

void EqPlugin::note_refused(const ModalRequestSink& sink) noexcept {
  for (std::size_t r = 0; r < sink.refused_count(); ++r) {
    for (std::size_t i = 0; i < model_->channels.size(); ++i) {
      // Every channel whose request matches a refused one waits kRetryCalls calls before
      // retry_refused_requests clears it.
      if (model_->channels[i].matches_request(sink.refused(r))) compute_retry_[i] = kRetryCalls;
    }
  }
}

void EqPlugin::run_crossfade(const EngineParams& snapshot, LevelSmoothers& levels,
                             std::span<const std::span<float>> buffers) {
  // n, the faded length, is capped by the scratch size and every buffer; frames is the shortest
  // buffer. E.g. scratch 512 and a 600-sample piece give n = 512 with 88 samples beyond the fade.
  std::size_t n = scratch_[0].size();
  for (const std::span<float> b : buffers) n = std::min(n, b.size());
  std::size_t frames = buffers.empty() ? n : buffers[0].size();
  for (const std::span<float> b : buffers) frames = std::min(frames, b.size());
  // Only the first two channels have scratch copies; any further channel carries the current
  // model's output alone.
  const std::size_t faded = std::min<std::size_t>(buffers.size(), 2);

  std::array<std::span<float>, 2> copies;
  for (std::size_t c = 0; c < faded; ++c) {
    std::copy_n(buffers[c].begin(), n, scratch_[c].begin());
    copies[c] = std::span<float>(scratch_[c]).first(n);
  }
  // The retiring model runs first on copies, because the current model then overwrites buffers in
  // place; its clip readings go to retiring_clip_, not clip_.
  retiring_->process_block(snapshot, levels, std::span<const std::span<float>>(copies.data(), faded),
                           retiring_clip_, false);
  model_->process_block(snapshot, levels, buffers, *clip_, true);

  for (std::size_t i = 0; i < n; ++i) {
    const float w = model_fade_weight(fade_pos_, fade_len_);
    for (std::size_t c = 0; c < faded; ++c) {
      const float old_out = scratch_[c][i];
      // With old 1.0, new 0.0 and w = 0.25 the output is 0.75.
      buffers[c][i] = old_out + (buffers[c][i] - old_out) * w;
    }
    // Stops at the largest value instead of wrapping to 0, which would restart the fade.
    if (fade_pos_ != std::numeric_limits<std::uint32_t>::max()) ++fade_pos_;
  }
  // Samples beyond the scratch buffers play the current model alone; they count towards the
  // fade, so that a block longer than announced cannot hold the crossfade open.
  const std::uint64_t pos = static_cast<std::uint64_t>(fade_pos_) + (frames > n ? frames - n : 0);
  fade_pos_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(pos, std::numeric_limits<std::uint32_t>::max()));
}

pfw::ProcessStatus EqPlugin::process(pfw::AudioBuffer& buffer, PluginContext& context) {
  const EngineParams snapshot = engine_snapshot(params_->eq);
  const std::uint8_t wanted = oversampling_setting(snapshot.os);
  // Messages are taken before the oversampling check, so a model that just arrived is installed
  // rather than asked for again.
  take_messages(wanted, context);
  follow_oversampling(wanted, snapshot, context);
  // reset() sets fade_pos_ to fade_len_, so it ends any fade here too.
  if (retiring_ && fade_pos_ >= fade_len_) drop_model(std::move(retiring_), context);
  context.set_latency(current_model_latency());
  // Without a model nothing is processed and the buffers stay as they are.
  if (!model_) return pfw::ProcessStatus::Normal;

  std::array<std::span<float>, pfw::AudioBuffer::kMaxChannels> spans;
  const std::size_t channels = std::min<std::size_t>(buffer.channel_count, spans.size());
  for (std::size_t c = 0; c < channels; ++c) spans[c] = buffer.channel(static_cast<std::uint32_t>(c));
  const std::span<const std::span<float>> buffers(spans.data(), channels);
  const bool input_zero = clean_input(buffers);

  retry_refused_requests();
  ModalRequestSink requests(context);
  request_modal_updates(*model_, snapshot, std::min<std::size_t>(channels, 2), requests);
  note_refused(requests);
  TaskForwarder forwarder(context);
  retire_and_install_modal_models(*model_, forwarder);

  PieceLevels levels(params_->eq);
  // While a retiring model exists both run and their outputs are blended; otherwise the current
  // model works in place.
  if (retiring_) {
    run_crossfade(snapshot, levels, buffers);
  } else {
    model_->process_block(snapshot, levels, buffers, *clip_, true);
  }
  // The gate sees the final output together with the all-zero flag of the cleaned input.
  silence_.process(buffers, input_zero, host_rate_);
  return pfw::ProcessStatus::Normal;
}

}  // namespace vrk_h47
