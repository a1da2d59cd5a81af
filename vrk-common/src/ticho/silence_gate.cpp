// Silence handling at the end of the process callback.
#include "vrk-common/ticho/silence_gate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vrk {
namespace {

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > U64_MAX - a ? U64_MAX : a + b; }

// A double as a sample count: NaN and negatives give 0, values past the range the largest count.
std::uint64_t to_count(double x) {
    if (!(x > 0.0)) return 0;
    if (x >= 18446744073709551616.0) return U64_MAX;
    return static_cast<std::uint64_t>(x);
}

bool any_loud(std::span<const std::span<float>> buffers) {
    for (const std::span<float> b : buffers)
        for (const float s : b)
            if (!(std::fabs(s) < SilenceGate::LOUD)) return true;  // NaN counts as loud
    return false;
}

bool all_below_flush(std::span<const std::span<float>> buffers) {
    for (const std::span<float> b : buffers)
        for (const float s : b)
            if (!(std::fabs(s) < SilenceGate::FLUSH)) return false;
    return true;
}

}  // namespace

void SilenceGate::process(std::span<const std::span<float>> buffers, bool input_silent, double host_rate) noexcept {
    if (!input_silent) {
        silent_samples_ = 0;
        fade_done_ = 0;
        return;
    }
    std::size_t n = buffers.empty() ? 0 : std::numeric_limits<std::size_t>::max();
    for (const std::span<float> b : buffers) n = std::min(n, b.size());

    silent_samples_ = saturating_add(silent_samples_, n);
    if (silent_samples_ > to_count(2.0 * host_rate)) {
        if (any_loud(buffers)) {
            fade_done_ = 0;
        } else {
            const double fade_length = std::max(0.1 * host_rate, 1.0);
            if (fade_length > static_cast<double>(fade_done_)) {
                for (const std::span<float> b : buffers) {
                    for (std::size_t i = 0; i < n; ++i) {
                        const double g = std::clamp(
                            1.0 - (static_cast<double>(fade_done_) + static_cast<double>(i)) / fade_length, 0.0, 1.0);
                        const auto gf = static_cast<float>(g);
                        b[i] *= (3.0f - 2.0f * gf) * gf * gf;
                    }
                }
            } else {
                for (const std::span<float> b : buffers) std::fill(b.begin(), b.end(), 0.0f);
            }
            fade_done_ = saturating_add(fade_done_, n);
        }
    }
    // Whatever is left of a silent input's tail below the flush level becomes exact zeros.
    if (all_below_flush(buffers))
        for (const std::span<float> b : buffers) std::fill(b.begin(), b.end(), 0.0f);
}

}  // namespace vrk
