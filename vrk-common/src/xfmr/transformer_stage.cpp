// The output transformer stage of one channel.
#include "vrk-common/xfmr/transformer_stage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vrk {

double saturation_drive_db(std::int32_t choice) noexcept {
    switch (choice) {
    case 1: return 0.0;
    case 2: return 6.0;
    case 3: return 12.0;
    case 4: return 18.0;
    default: return -12.0;
    }
}

double saturation_drive_target(std::int32_t choice) noexcept {
    return std::pow(10.0, saturation_drive_db(choice) / 20.0);
}

namespace {

bool oversamples(double host_rate) { return host_rate < TransformerStage::OVERSAMPLING_BELOW_HZ; }

}  // namespace

TransformerStage::TransformerStage(double host_rate, double drive_scale)
    : resampler_(HalfBandResampler::for_factor(oversamples(host_rate) ? 2 : 1)),
      core_(trafo::make_trafo_state(trafo::TrafoModel::embedded(true),
                                    1.0 / ((oversamples(host_rate) ? 2.0 : 1.0) * host_rate), SOURCE_OHMS)),
      core_initial_(core_),
      drive_scale_(drive_scale),
      drive_coef_(1.0 - std::exp(-1.0 / (0.02 * host_rate))) {}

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

void TransformerStage::start() noexcept {
    core_ = core_initial_;
    resampler_.reset();
    settle_count_ = 0;
    active_ = 1;
}

float TransformerStage::process(float p, bool on) noexcept {
    const std::uint32_t latency_samples = latency();
    // Plain path, delayed like the transformer path.
    plain_ring_[ring_pos_] = p;
    const std::uint64_t delay = std::min<std::uint32_t>(latency_samples, 63);
    const float plain = plain_ring_[(ring_pos_ + 64 - delay) % 64];
    ring_pos_ = (ring_pos_ + 1) % 64;

    // After creation or reset: straight to the end position.
    if (jump_ != 0) {
        active_ = 0;
        jump_ = 0;
        mix_pos_ = on ? FADE_SAMPLES : 0;
    }
    // (Re)start the core from its initial state.
    if ((on && active_ == 0) || (!on && mix_pos_ > 0 && active_ == 0)) start();

    bool runs = true;
    if (on) {
        const bool settled = resampler_.variant() == HalfBandResampler::Variant::None ||
                             settle_count_ >= 2 * static_cast<std::uint64_t>(latency_samples);
        if (mix_pos_ < FADE_SAMPLES && settled) ++mix_pos_;
    } else if (mix_pos_ > 0) {
        --mix_pos_;
    } else {
        active_ = 0;
        runs = false;
    }
    if (!runs) return plain;

    const float x = static_cast<float>(mix_pos_) / static_cast<float>(FADE_SAMPLES);
    std::array<float, 4> fast{};
    const std::size_t count = resampler_.upsample(p, fast);
    if (drive_ != drive_target_) {
        drive_ = std::fabs(drive_ - drive_target_) < 1e-6 ? drive_target_
                                                          : drive_ - (drive_ - drive_target_) * drive_coef_;
    }
    // Drive the core harder and take the same gain off again afterwards.
    const double q = drive_ * drive_scale_;
    for (std::size_t i = 0; i < count; ++i) {
        fast[i] = static_cast<float>(trafo::trafo_step(core_, static_cast<double>(fast[i]) * q).v_out / q);
    }
    if (settle_count_ < std::numeric_limits<std::uint32_t>::max()) ++settle_count_;
    const float wet = resampler_.downsample(fast);
    const float w = (3.0f - 2.0f * x) * x * x;
    return w >= 1.0f ? wet : plain + (wet - plain) * w;
}

}  // namespace vrk
