// Turns long digital silence at the input into exact digital silence at the output.
//
// After more than two seconds of input that is exactly zero, and once every
// output sample is below 1e-5, the output fades out over 100 ms (smoothstep)
// and is then held at exact zero; a louder output sample restarts the fade,
// a non-zero input sample restarts the count. Independently, a silent input
// block whose output is entirely below 1e-10 becomes exact zeros at once.
// Runs in place on the output buffers at the end of a block; no allocation.
#pragma once

#include <cstdint>
#include <span>

namespace vrk {

class SilenceGate {
public:
    // Thresholds are compared in single precision, so an output sample of exactly 1e-5 counts as loud.
    static constexpr float LOUD = 1e-5f;    // output at or above this restarts the fade
    static constexpr float FLUSH = 1e-10f;  // silent-input output entirely below this becomes zero

    // `buffers`: every channel's output of the block, processed in place.
    // `input_silent`: every input sample of the block on every channel was 0.0 (or -0.0).
    void process(std::span<const std::span<float>> buffers, bool input_silent, double host_rate) noexcept;

    std::uint64_t silent_samples() const noexcept { return silent_samples_; }
    std::uint64_t fade_done() const noexcept { return fade_done_; }

private:
    std::uint64_t silent_samples_ = 0;  // host samples of consecutive all-zero input blocks
    std::uint64_t fade_done_ = 0;       // samples of fade applied since the fade (re)started
};

}  // namespace vrk
