// Driving the engine without a plug-in: smoothed levels, blocks of plain buffers, sine gains.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "vrk_h47/stereo_model.hpp"

namespace vrk_h47::testing {

// Levels smoothed as the plug-in framework does: a change walks linearly to the new value
// over 30 ms of host samples.
class RampedLevels final : public LevelSmoothers {
public:
    explicit RampedLevels(double host_rate, float left = kDefaultLevel, float right = kDefaultLevel)
        : steps_(static_cast<int>(std::lround(host_rate * 0.03))) {
        side_[0].value = side_[0].target = left;
        side_[1].value = side_[1].target = right;
    }
    void set(Side s, float target) noexcept {
        Ramp& r = side_[index(s)];
        r.target = target;
        r.left = std::max(steps_, 1);
        r.step = (target - r.value) / static_cast<float>(r.left);
    }
    float next(Side s) noexcept override {
        Ramp& r = side_[index(s)];
        if (r.left > 0 && --r.left == 0)
            r.value = r.target;
        else if (r.left > 0)
            r.value += r.step;
        return r.value;
    }
    float current(Side s) const noexcept override { return side_[index(s)].value; }

private:
    struct Ramp {
        float value = kDefaultLevel;
        float target = kDefaultLevel;
        float step = 0.0f;
        int left = 0;
    };
    static std::size_t index(Side s) noexcept { return static_cast<std::size_t>(s); }
    int steps_;
    Ramp side_[2];
};

// Release builds run the full signals; debug and sanitizer builds shorter ones where a test allows.
#ifdef NDEBUG
inline constexpr bool kFullLength = true;
#else
inline constexpr bool kFullLength = false;
#endif

// A copy of a model built once per test program for default parameters, channels in real time.
// (Builds are the slow part of most tests; a copy is a fresh model.)
inline StereoModel default_model(double host_rate, std::uint8_t factor) {
    static std::map<std::pair<double, std::uint8_t>, StereoModel> built;
    auto it = built.find({host_rate, factor});
    if (it == built.end()) {
        auto m = StereoModel::build(host_rate, factor, EngineParams{});
        if (!m) std::abort();
        it = built.emplace(std::pair{host_rate, factor}, std::move(*m)).first;
    }
    StereoModel copy = it->second;
    for (ChannelModel& ch : copy.channels) ch.offline = false;
    return copy;
}

// A stereo pair of buffers and the span list process_block takes.
struct StereoBuffers {
    std::vector<float> left, right;
    std::span<float> spans[2];
    explicit StereoBuffers(std::size_t n) : left(n, 0.0f), right(n, 0.0f) { spans[0] = left; spans[1] = right; }
    std::span<const std::span<float>> all() const noexcept { return {spans, 2}; }
    std::span<const std::span<float>> mono() const noexcept { return {spans, 1}; }
};

// Runs `input` through the model in blocks of `block` samples on `channels` channels (the
// same signal on both); returns the left output.
inline std::vector<float> run_signal(StereoModel& m, const EngineParams& p, LevelSmoothers& levels,
                                     std::span<const float> input, std::size_t channels = 1, std::size_t block = 256) {
    std::vector<float> out(input.begin(), input.end());
    std::vector<float> right(input.begin(), input.end());
    ClipIndicators clip;
    for (std::size_t at = 0; at < out.size(); at += block) {
        const std::size_t len = std::min(block, out.size() - at);
        const std::span<float> spans[2] = {std::span<float>(out).subspan(at, len),
                                           std::span<float>(right).subspan(at, len)};
        m.process_block(p, levels, std::span<const std::span<float>>(spans, channels), clip, true);
    }
    return out;
}

inline std::vector<float> sine(double freq, double rate, double amplitude, std::size_t n) {
    std::vector<float> s(n);
    for (std::size_t k = 0; k < n; ++k)
        s[k] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * freq * static_cast<double>(k) / rate));
    return s;
}

// Gain of `out` against a sine of `freq` and `amplitude` by correlation over the last
// whole periods that fit in `window` samples at the end.
inline double sine_gain(std::span<const float> out, double freq, double rate, double amplitude, std::size_t window) {
    const double period = rate / freq;
    const auto periods = std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(window) / period));
    const auto len = static_cast<std::size_t>(std::lround(static_cast<double>(periods) * period));
    const std::size_t from = out.size() - len;
    double s = 0.0, c = 0.0;
    for (std::size_t k = from; k < out.size(); ++k) {
        const double w = 2.0 * M_PI * freq * static_cast<double>(k) / rate;
        s += out[k] * std::sin(w);
        c += out[k] * std::cos(w);
    }
    return std::hypot(2.0 * s / static_cast<double>(len), 2.0 * c / static_cast<double>(len)) / amplitude;
}

inline double db(double g) { return 20.0 * std::log10(g); }

}  // namespace vrk_h47::testing
