// The output transformer stage of one channel.
#include "vrk-common/xfmr/transformer_stage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vrk {

// Choices 1 to 4 give 0, 6, 12 and 18 dB. Any other value, 0 and out-of-range ones included, falls
// to the default of -12 dB.
double saturation_drive_db(std::int32_t choice) noexcept {
    switch (choice) {
    case 1: return 0.0;
    case 2: return 6.0;
    case 3: return 12.0;
    case 4: return 18.0;
    default: return -12.0;
    }
}

// Turns the dB value into a linear gain as 10^(dB/20). Choice 2 gives 10^0.3 ≈ 1.995, and the -12
// dB default gives ≈ 0.251.
double saturation_drive_target(std::int32_t choice) noexcept {
    return std::pow(10.0, saturation_drive_db(choice) / 20.0);
}

namespace {

// True below the stage's threshold rate. The constructor asks this twice: once for the resampler
// factor and once for the core's time step, so the two always agree.
bool oversamples(double host_rate) { return host_rate < TransformerStage::OVERSAMPLING_BELOW_HZ; }

}  // namespace

// When the rate oversamples, the core steps at 1/(2·host_rate), otherwise at 1/host_rate.
// drive_coef_ is a one-pole coefficient with a 20 ms time constant: at 48000 Hz it is 1 −
// exp(−1/960) ≈ 0.00104. core_initial_ keeps the freshly built core so that reset and start can
// restore it.
TransformerStage::TransformerStage(double host_rate, double drive_scale)
    : resampler_(HalfBandResampler::for_factor(oversamples(host_rate) ? 2 : 1)),
      core_(trafo::make_trafo_state(trafo::TrafoModel::embedded(true),
                                    1.0 / ((oversamples(host_rate) ? 2.0 : 1.0) * host_rate), SOURCE_OHMS)),
      core_initial_(core_),
      drive_scale_(drive_scale),
      drive_coef_(1.0 - std::exp(-1.0 / (0.02 * host_rate))) {}

// Unlike start, this also snaps drive_ to its target with no smoothing and clears the delay ring.
// It sets jump_, so the next begin puts mix_pos_ straight at its end position instead of fading.
void TransformerStage::reset() noexcept {
    core_ = core_initial_;
    resampler_.reset();
    drive_ = drive_target_;
    mix_pos_ = 0;
    settle_count_ = 0;
    active_ = 0;
    jump_ = 1;
    plain_ring_ = {};
    ring_pos_ = 0;
}

// Restores only the core and resampler. settle_count_ goes back to zero, so a fade-in waits for
// the resampler to settle again. mix_pos_ and drive_ are left as they were.
void TransformerStage::start() noexcept {
    core_ = core_initial_;
    resampler_.reset();
    settle_count_ = 0;
    active_ = 1;
}

TransformerStage::Pending TransformerStage::begin(float p, bool on) noexcept {
    const std::uint32_t latency_samples = latency();
    Pending pending;
    // Plain path, delayed like the transformer path.
    plain_ring_[ring_pos_] = p;
    // The delay is capped at 63 because the ring has 64 slots. Reading (ring_pos_ + 64 − delay) %
    // 64 yields the sample written delay calls ago. A delay of 0 reads back the sample just
    // written.
    const std::uint64_t delay = std::min<std::uint32_t>(latency_samples, 63);
    pending.plain = plain_ring_[(ring_pos_ + 64 - delay) % 64];
    ring_pos_ = (ring_pos_ + 1) % 64;

    // After creation or reset: straight to the end position.
    if (jump_ != 0) {
        active_ = 0;
        jump_ = 0;
        // When on, mix_pos_ starts full and active_ is 0, so the start() below runs and the stage
        // is wet from the first sample.
        mix_pos_ = on ? FADE_SAMPLES : 0;
    }
    // (Re)start the core from its initial state.
    if ((on && active_ == 0) || (!on && mix_pos_ > 0 && active_ == 0)) start();

    if (on) {
        // Settled means there is no resampler, or there have been at least twice the latency in
        // finish calls since the last start. Only the fade-in waits for this; the fade-out below
        // steps down every call.
        const bool settled = resampler_.variant() == HalfBandResampler::Variant::None ||
                             settle_count_ >= 2 * static_cast<std::uint64_t>(latency_samples);
        if (mix_pos_ < FADE_SAMPLES && settled) ++mix_pos_;
    } else if (mix_pos_ > 0) {
        --mix_pos_;
    } else {
        // Fully off: pending.runs stays false, so run_alone returns only the delayed plain sample
        // and the core is not stepped.
        active_ = 0;
        return pending;
    }
    pending.runs = true;

    // x runs from 0 (plain) to 1 (transformer) in steps of 1/FADE_SAMPLES.
    pending.x = static_cast<float>(mix_pos_) / static_cast<float>(FADE_SAMPLES);
    pending.count = resampler_.upsample(p, pending.fast);
    if (drive_ != drive_target_) {
        // Moves drive_ a fraction drive_coef_ of the way to the target on each sample, and snaps
        // to the target once it is within 1e-6, so the comparison above eventually stops the
        // smoothing.
        drive_ = std::fabs(drive_ - drive_target_) < 1e-6 ? drive_target_
                                                          : drive_ - (drive_ - drive_target_) * drive_coef_;
    }
    // Drive the core harder and take the same gain off again afterwards.
    pending.q = drive_ * drive_scale_;
    return pending;
}

float TransformerStage::finish(Pending& pending) noexcept {
    // The settle count stops at the uint32 maximum instead of wrapping back below the settle
    // threshold.
    if (settle_count_ < std::numeric_limits<std::uint32_t>::max()) ++settle_count_;
    const float wet = resampler_.downsample(pending.fast);
    const float x = pending.x;
    // Smoothstep 3x² − 2x³. At x = 0.25 it gives 2.5·0.0625 = 0.15625, and at x = 0.5 it gives
    // 0.5. At full mix only the wet sample is returned.
    const float w = (3.0f - 2.0f * x) * x * x;
    return w >= 1.0f ? wet : pending.plain + (wet - pending.plain) * w;
}

float TransformerStage::run_alone(Pending& pending) noexcept {
    if (!pending.runs) return pending.plain;
    for (std::size_t i = 0; i < pending.count; ++i) {
        // Each oversampled sample is scaled by q going into the core and divided by q coming out,
        // so drive changes the saturation and not the level.
        const double v = static_cast<double>(pending.fast[i]) * pending.q;
        pending.fast[i] = static_cast<float>(trafo::trafo_step(core_, v).v_out / pending.q);
    }
    return finish(pending);
}

float TransformerStage::process(float p, bool on) noexcept {
    Pending pending = begin(p, on);
    return run_alone(pending);
}

// Both stages are begun with the same on flag. They are stepped jointly through trafo_step_pair
// only when both run and produced the same number of oversampled samples; otherwise each runs
// alone. a is always finished before b.
std::array<float, 2> TransformerStage::process_pair(TransformerStage& a, float p_a, TransformerStage& b, float p_b,
                                                    bool on) noexcept {
    Pending pa = a.begin(p_a, on);
    Pending pb = b.begin(p_b, on);
    if (!pa.runs || !pb.runs || pa.count != pb.count) {
        // Not both running in step: each on its own, as `process` would.
        const float out_a = a.run_alone(pa);
        return {out_a, b.run_alone(pb)};
    }
    for (std::size_t i = 0; i < pa.count; ++i) {
        const double va = static_cast<double>(pa.fast[i]) * pa.q;
        const double vb = static_cast<double>(pb.fast[i]) * pb.q;
        const auto out = trafo::trafo_step_pair(a.core_, va, b.core_, vb);
        pa.fast[i] = static_cast<float>(out[0].v_out / pa.q);
        pb.fast[i] = static_cast<float>(out[1].v_out / pb.q);
    }
    const float out_a = a.finish(pa);
    return {out_a, b.finish(pb)};
}

}  // namespace vrk
