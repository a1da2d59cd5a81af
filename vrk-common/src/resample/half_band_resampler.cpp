// The five resampler variants built from half-band stages.
#include "vrk-common/resample/half_band_resampler.hpp"

#include <algorithm>

namespace vrk {

// Every variant except None gets a first stage with HOST_SIDE_N; only Up4 and Down4 add a second
// stage with FAST_SIDE_N.
HalfBandResampler::HalfBandResampler(Variant variant) : variant_(variant) {
    if (variant != Variant::None) first_.emplace(HOST_SIDE_N, KAISER_BETA);
    if (variant == Variant::Up4 || variant == Variant::Down4) second_.emplace(FAST_SIDE_N, KAISER_BETA);
}

// A zero counts as 1. Upward, only exact 2x and 4x get filters and other upward ratios pass
// through. Downward, exactly 2x gives Down2 and every other downward ratio gives Down4, e.g.
// factor 1 with divisor 3.
HalfBandResampler HalfBandResampler::for_ratio(std::uint32_t factor, std::uint32_t divisor) {
    const std::uint32_t e = std::max<std::uint32_t>(factor, 1);
    const std::uint32_t d = std::max<std::uint32_t>(divisor, 1);
    if (e == d) return HalfBandResampler(Variant::None);
    if (e > d) {
        if (e == 2 * d) return HalfBandResampler(Variant::Up2);
        if (e == 4 * d) return HalfBandResampler(Variant::Up4);
        return HalfBandResampler(Variant::None);
    }
    if (d == 2 * e) return HalfBandResampler(Variant::Down2);
    return HalfBandResampler(Variant::Down4);
}

HalfBandResampler HalfBandResampler::for_factor(std::uint32_t factor) {
    if (factor == 2) return HalfBandResampler(Variant::Up2);
    if (factor == 4) return HalfBandResampler(Variant::Up4);
    return HalfBandResampler(Variant::None);
}

// Fills out and returns how many slots are valid. Down variants buffer host samples and return 0
// until a group of 2 or 4 is complete, then emit one decimated sample. produced_ records whether
// this call emitted one, and downsample reads it next.
std::size_t HalfBandResampler::upsample(float x, std::array<float, 4>& out) noexcept {
    switch (variant_) {
    case Variant::None:
        out[0] = x;
        return 1;
    case Variant::Up2: {
        const auto [a, b] = first_->interpolate(x);
        out[0] = a;
        out[1] = b;
        return 2;
    }
    // The first stage runs once per host sample and the second twice, at the doubled rate.
    case Variant::Up4: {
        const auto [a, b] = first_->interpolate(x);
        const auto [a0, a1] = second_->interpolate(a);
        const auto [b0, b1] = second_->interpolate(b);
        out = {a0, a1, b0, b1};
        return 4;
    }
    case Variant::Down2:
    case Variant::Down4: {
        const std::size_t group = variant_ == Variant::Down2 ? 2 : 4;
        collected_[collected_count_++] = x;
        produced_ = collected_count_ == group;
        if (!produced_) return 0;
        collected_count_ = 0;
        if (group == 2) {
            out[0] = first_->decimate(collected_[0], collected_[1]);
        } else {
            // Down4 runs the second filter on the fast side first and the first filter at the half
            // rate, the reverse of Up4.
            const float u0 = second_->decimate(collected_[0], collected_[1]);
            const float u1 = second_->decimate(collected_[2], collected_[3]);
            out[0] = first_->decimate(u0, u1);
        }
        return 1;
    }
    }
    return 0;
}

// For up variants this reduces the 2 or 4 processed samples back to one. For down variants it is
// called once per host sample after upsample: when that call produced a sample, the result is
// expanded back and the first output returned, and later calls return the buffered rest.
float HalfBandResampler::downsample(const std::array<float, 4>& samples) noexcept {
    switch (variant_) {
    case Variant::None:
        return samples[0];
    case Variant::Up2:
        return first_->decimate(samples[0], samples[1]);
    case Variant::Up4: {
        const float u0 = second_->decimate(samples[0], samples[1]);
        const float u1 = second_->decimate(samples[2], samples[3]);
        return first_->decimate(u0, u1);
    }
    case Variant::Down2:
        if (produced_) {
            const auto [a, b] = first_->interpolate(samples[0]);
            pending_[0] = b;
            return a;
        }
        return pending_[0];
    case Variant::Down4:
        if (produced_) {
            const auto [a, b] = first_->interpolate(samples[0]);
            const auto [a0, a1] = second_->interpolate(a);
            const auto [b0, b1] = second_->interpolate(b);
            pending_ = {a0, a1, b0, b1};
            pending_index_ = 0;
            return a0;
        }
        // Clamped at 3, so extra calls repeat the last buffered sample instead of reading past
        // pending_.
        pending_index_ = std::min<std::size_t>(pending_index_ + 1, 3);
        return pending_[pending_index_];
    }
    return 0.0f;
}

// Latency in samples, derived from the stage lengths; e.g. Up2 with a first stage of n = 16
// reports 32.
std::uint32_t HalfBandResampler::latency() const noexcept {
    const auto n = static_cast<std::uint32_t>(first_ ? first_->n() : 0);
    const auto n2 = static_cast<std::uint32_t>(second_ ? second_->n() : 0);
    switch (variant_) {
    case Variant::None: return 0;
    case Variant::Up2: return 2 * n;
    case Variant::Up4: return 2 * n + n2;
    case Variant::Down2: return 4 * n + 1;
    case Variant::Down4: return 8 * n + 4 * n2 + 3;
    }
    return 0;
}

// Clears filter histories and the group and pending buffers, so the next call behaves as right
// after construction.
void HalfBandResampler::reset() noexcept {
    if (first_) first_->clear();
    if (second_) second_->clear();
    collected_ = {};
    collected_count_ = 0;
    produced_ = false;
    pending_ = {};
    pending_index_ = 0;
}

}  // namespace vrk
