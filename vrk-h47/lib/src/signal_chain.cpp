// The per-block signal chain: resampling, the three board stages, transformer and power crossfade.
#include <algorithm>
#include <cmath>
#include <limits>

#include "solver/board/block_descriptors.hpp"
#include "solver/board/m11.hpp"
#include "solver/modal/modal_step.hpp"
#include "vrk-common/xfmr/transformer_stage.hpp"
#include "vrk_h47/stereo_model.hpp"

namespace vrk_h47 {
namespace {

// Moves a ramp one step toward its target without passing it; NaN jumps to the target.
template <typename T>
T ramp_toward(T value, T target, T step) noexcept {
    if (std::isnan(value)) return target;
    if (value < target) return std::min(value + step, target);
    if (value > target) return std::max(value - step, target);
    return value;
}

// A level value as the pot takes it: NaN keeps the last applied level, others are held to 0 … 1.
double level_value(double x, double last) noexcept { return std::isnan(x) ? last : std::clamp(x, 0.0, 1.0); }

// One model-rate sample through input stage, modal core (with the fade) and output stage.
inline float run_board_sample(ChannelModel& ch, float s) noexcept {
    const double v = static_cast<double>(s) * kInputScale;
    ch.input_stage.step(0.5 * v, -0.5 * v);
    const double u = ch.input_stage.x[ch.en_node] - ch.en_offset;
    double y = solver::run_modal_sample(ch.modal, u);
    if (ch.outgoing) {
        const double y_old = solver::run_modal_sample(*ch.outgoing, u);
        const double w = ch.fade_len == 0 ? 0.0
                                          : static_cast<double>(ch.fade_left) / static_cast<double>(ch.fade_len);
        y = y * (1.0 - w) + y_old * w;
        if (ch.fade_left > 0) --ch.fade_left;
    }
    // A core gone non-finite would hold the output stage silent without ever making it
    // non-finite itself: restart the channel instead.
    if (!std::isfinite(y)) {
        ch.unstable = true;
        y = 0.0;
    }
    ch.output_stage.step(y, 0.0);
    const std::vector<double>& xo = ch.output_stage.x;
    ch.clipped |= xo[ch.pk_node] > kClipVolts;
    return static_cast<float>((xo[ch.out_pos_node] - xo[ch.out_neg_node] - ch.out_offset) / kInputScale);
}

// A host sample of one channel up to the transformer stage: the board's output and the
// latency-aligned dry sample.
struct BoardOutput {
    float p = 0.0f;
    float dry = 0.0f;
};

inline BoardOutput run_board(ChannelModel& ch, float x) noexcept {
    if (!std::isfinite(x)) x = 0.0f;
    const std::size_t len = ch.dry_delay.size();
    const std::size_t lat = len - 1;
    ch.dry_delay[ch.dry_pos] = x;
    const float dry = ch.dry_delay[(ch.dry_pos + len - lat) % len];
    ch.dry_pos = (ch.dry_pos + 1) % len;

    std::array<float, 4> fast{};
    const std::size_t count = ch.resampler.upsample(std::clamp(x, -kInputBound, kInputBound), fast);
    for (std::size_t k = 0; k < count; ++k) fast[k] = run_board_sample(ch, fast[k]);
    float p = ch.resampler.downsample(fast);
    if (!std::isfinite(p)) {
        ch.unstable = true;
        p = 0.0f;
    }
    return {p, dry};
}

// The output sample from the transformer stage's wet sample: the power crossfade against the dry one.
inline float mix_output(ChannelModel& ch, float wet, float dry, float power) noexcept {
    if (!std::isfinite(wet)) {
        ch.unstable = true;
        wet = 0.0f;
    }
    // A dry sample beyond the input bound dwarfs the wet one, and the difference below would
    // round the wet sample away: weigh the two instead.
    if (std::fabs(dry) > kInputBound) return wet * power + dry * (1.0f - power);
    return (wet - dry) * power + dry;
}

// One host sample of one channel; returns the output sample.
inline float run_channel_sample(ChannelModel& ch, float x, bool xfmr_on, float power) noexcept {
    const BoardOutput board = run_board(ch, x);
    return mix_output(ch, ch.transformer.process(board.p, xfmr_on), board.dry, power);
}

// One host sample of both channels: each board in turn, then the two transformer stages
// together (the channels are independent, so the order changes no result).
inline void run_stereo_sample(std::array<ChannelModel, 2>& channels, float& left, float& right, bool xfmr_on,
                              float power) noexcept {
    const BoardOutput l = run_board(channels[0], left);
    const BoardOutput r = run_board(channels[1], right);
    const auto wet = vrk::TransformerStage::process_pair(channels[0].transformer, l.p, channels[1].transformer, r.p,
                                                         xfmr_on);
    left = mix_output(channels[0], wet[0], l.dry, power);
    right = mix_output(channels[1], wet[1], r.dry, power);
}

}  // namespace

void ChannelModel::set_level_pot(double x) {
    if (!(std::fabs(x - last_level) >= kLevelStep)) return;
    if (level_pot && level_pot->apply(output_stage, solver::board::level_pot_position(1.0 - x))) {
        last_level = x;
        return;
    }
    solver::ModelParams p = board.clone();
    solver::board::set_level_pot(p, 1.0 - x);
    if (output_stage.update_in_place(circuit, p, solver::board::block_descriptors(2))) last_level = x;
}

void ChannelModel::reset() noexcept {
    input_stage.reset_to_operating_point();
    output_stage.reset_to_operating_point();
    modal.clear_state();
    if (outgoing) {
        outgoing->clear_state();
        fade_left = 0;
    }
    resampler.reset();
    transformer.reset();
    std::fill(dry_delay.begin(), dry_delay.end(), 0.0f);
    dry_pos = 0;
    clipped = false;
    unstable = false;
}

void StereoModel::reset() noexcept {
    for (ChannelModel& ch : channels) ch.reset();
    level_counter = 0;
    power_ramp = std::numeric_limits<float>::quiet_NaN();
    link_ramp = std::numeric_limits<double>::quiet_NaN();
}

void StereoModel::process_block(const EngineParams& params, LevelSmoothers& levels,
                                std::span<const std::span<float>> buffers, ClipIndicators& clip, bool live) {
    if (buffers.empty() || channels[0].disabled) return;
    std::size_t n = buffers[0].size();
    for (const std::span<float> b : buffers) n = std::min(n, b.size());
    const std::size_t c = std::min<std::size_t>(buffers.size(), 2);

    const double drive = vrk::saturation_drive_target(params.xsat);
    for (ChannelModel& ch : channels) ch.transformer.set_drive_target(drive);
    for (ChannelModel& ch : channels) ch.advance_modal_swap();
    if (channels[0].offline || channels[1].offline) {
        NullTaskSink null_sink;
        request_modal_updates(*this, params, c, null_sink);
        for (ChannelModel& ch : channels) ch.retired.clear();
    }

    const double link_target = params.mode == StereoMode::Stereo ? 1.0 : 0.0;
    const float power_target = params.power ? 1.0f : 0.0f;
    for (std::size_t t = 0; t < n; ++t) {
        const double g = live ? levels.next(Side::Left) : levels.current(Side::Left);
        const double f = live ? levels.next(Side::Right) : levels.current(Side::Right);
        link_ramp = ramp_toward(link_ramp, link_target, link_step);
        if (level_counter == 0) {
            ChannelModel& left = channels[0];
            left.set_level_pot(level_value(g, left.last_level));
            if (c == 2) {
                ChannelModel& right = channels[1];
                right.set_level_pot(level_value(g + (f - g) * link_ramp, right.last_level));
            }
        }
        level_counter = (level_counter + 1) % level_interval;
        power_ramp = ramp_toward(power_ramp, power_target, power_step);
        if (c == 2) {
            run_stereo_sample(channels, buffers[0][t], buffers[1][t], params.xfmr, power_ramp);
        } else {
            float& sample = buffers[0][t];
            sample = run_channel_sample(channels[0], sample, params.xfmr, power_ramp);
        }
    }

    for (std::size_t i = 0; i < c; ++i) {
        ChannelModel& ch = channels[i];
        if (ch.unstable || !ch.input_stage.is_finite() || !ch.output_stage.is_finite()) ch.reset();
        if (live && params.power && ch.clipped) clip.raise(i);
        ch.clipped = false;
    }
}

}  // namespace vrk_h47
