// The two-channel engine of one plug-in instance: build, modal exchange and the per-block chain.
//
// Use:
//   1. StereoModel::build (activation, or the worker's build task; allocates).
//   2. Set both channels' `offline` flag to the processing mode.
//   3. Each audio block: request_modal_updates, retire_and_install_modal_models,
//      then process_block (buffers in place). Answers from the worker go to
//      on_modal_compute_done / on_modal_compute_failed before that.
//   4. reset on the host's reset; a change of host rate or factor builds a new model.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "vrk_h47/channel_model.hpp"
#include "vrk_h47/clip_indicators.hpp"
#include "vrk_h47/engine_params.hpp"
#include "vrk_h47/task_sinks.hpp"

namespace vrk_h47 {

struct StereoModel {
    std::array<ChannelModel, 2> channels;  // left, right
    double host_rate = 0.0;
    std::uint64_t level_counter = 0;  // host samples since the last level check, modulo level_interval
    std::uint64_t level_interval = 32;
    double link_ramp = 0.0;  // right level: 0 = the left side's, 1 = its own; NaN = not started
    double link_step = 0.0;
    float power_ramp = 0.0f;  // 0 = dry, 1 = processed; NaN = not started
    float power_step = 0.0f;
    std::uint8_t factor = 1;

    // Left channel from the left side; right channel from the right side in STEREO and from
    // the left side in LINK. Errors are those of ChannelModel::build.
    static std::expected<StereoModel, std::string> build(double host_rate, std::uint8_t factor,
                                                         const EngineParams& params);

    // Latency reported to the host; 0 when the channels are disabled.
    std::uint32_t latency() const noexcept;

    // One host block, processed in place (one or two buffers are used; a third and further
    // are left alone; only the common length of all buffers is processed). `live` is false
    // for a model that runs only to be faded out: its level smoothers are read, not
    // advanced, and no clip is published.
    void process_block(const EngineParams& params, LevelSmoothers& levels, std::span<const std::span<float>> buffers,
                       ClipIndicators& clip, bool live);

    // Both channels back to their starting state; the ramps jump to their targets next sample.
    void reset() noexcept;
};

// Asks for new modal cores where the wanted settings changed (one request serves both
// channels in LINK). Channels processing offline compute in place instead.
void request_modal_updates(StereoModel& model, const EngineParams& params, std::size_t channel_count,
                           RequestSink& sink);
// A computed core arrived: installed in every channel that asked for it (the left one gets a
// copy when both did), otherwise handed to the sink to be freed.
void on_modal_compute_done(StereoModel& model, const ModalRequest& request, solver::ModalModel&& result,
                           RetireSink& sink);
// A computation failed: the channels that asked for it remember the settings as failed.
void on_modal_compute_failed(StereoModel& model, const ModalRequest& request) noexcept;
// Per channel: advance_modal_swap, then every retired model to the sink.
void retire_and_install_modal_models(StereoModel& model, RetireSink& sink) noexcept;

}  // namespace vrk_h47
