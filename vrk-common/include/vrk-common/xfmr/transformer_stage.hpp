// A channel's output transformer: oversampled core, drive and make-up gain, on/off crossfade.
//
// Use: build with the host rate and the drive scale (volts per digital unit),
// which allocates the resampler rings; set the wanted drive with
// `set_drive_target` once per block; call `process` once per host sample with
// the channel's output and the on/off switch. With the switch off the output
// is the input delayed by `latency` samples, the same delay the transformer
// path has, so switching never shifts the signal in time. `reset` returns to
// the initial state; the next sample then starts fully in its end position.
#pragma once

#include <array>
#include <cstdint>

#include "trafo/trafo_state.hpp"
#include "vrk-common/resample/half_band_resampler.hpp"

namespace vrk {

// Transformer drive in dB for a saturation choice: 0 → −12, 1 → 0, 2 → +6,
// 3 → +12, 4 → +18; anything else → −12.
double saturation_drive_db(std::int32_t choice) noexcept;
// The linear drive gain 10^(dB / 20) of a saturation choice.
double saturation_drive_target(std::int32_t choice) noexcept;

class TransformerStage {
public:
    static constexpr double OVERSAMPLING_BELOW_HZ = 150000.0;  // the core runs at 2× the host rate below this
    static constexpr double SOURCE_OHMS = 2000.0;              // resistance driving the primary
    static constexpr std::uint32_t FADE_SAMPLES = 256;          // length of the on/off crossfade

    TransformerStage(double host_rate, double drive_scale);

    // Delay of both paths in host samples: 30 below 150000 Hz, 0 from there.
    std::uint32_t latency() const noexcept { return resampler_.latency(); }

    void set_drive_target(double drive) noexcept { drive_target_ = drive; }

    // One host sample: `p` is the channel's output (finite), `on` the transformer switch.
    float process(float p, bool on) noexcept;

    // One host sample of two stages (the two channels), with exactly the results of `process`
    // on each: when both cores run, their steps are taken as pairs.
    static std::array<float, 2> process_pair(TransformerStage& a, float p_a, TransformerStage& b, float p_b,
                                             bool on) noexcept;

    void reset() noexcept;

    // Inspection for tests and measurements.
    const trafo::TrafoState& core() const noexcept { return core_; }
    double drive() const noexcept { return drive_; }
    std::uint32_t mix_pos() const noexcept { return mix_pos_; }
    bool active() const noexcept { return active_ != 0; }

private:
    // A host sample between its up-sampling and the core steps.
    struct Pending {
        float plain = 0.0f;           // the plain path's sample
        bool runs = false;            // the core runs this sample
        float x = 0.0f;               // crossfade position
        std::array<float, 4> fast{};  // up-sampled input, then the core's output
        std::size_t count = 0;        // up-sampled samples
        double q = 1.0;               // drive in volts per digital unit
    };

    void start() noexcept;
    Pending begin(float p, bool on) noexcept;
    float finish(Pending& pending) noexcept;
    float run_alone(Pending& pending) noexcept;  // the core steps one by one, then finish

    HalfBandResampler resampler_;
    trafo::TrafoState core_;
    trafo::TrafoState core_initial_;
    double drive_scale_;
    double drive_target_ = 1.0;
    double drive_ = 1.0;
    double drive_coef_;  // one-pole smoother, 20 ms at the host rate
    std::array<float, 64> plain_ring_{};
    std::uint64_t ring_pos_ = 0;
    std::uint32_t mix_pos_ = 0;
    std::uint32_t settle_count_ = 0;
    std::uint8_t active_ = 0;
    std::uint8_t jump_ = 1;
};

}  // namespace vrk
