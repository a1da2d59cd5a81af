// What the engine reads of the parameter set: a plain snapshot and the two level smoothers.
//
// The plug-in fills an `EngineParams` from its parameter objects once per process
// call (every value is constant over one call) and adapts its level smoothers to
// `LevelSmoothers`. Nothing here knows the plug-in framework.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vrk_h47 {

inline constexpr std::size_t kBands = 29;
inline constexpr float kDefaultLevel = 0.5514f;

enum class StereoMode : std::uint8_t { Link = 0, Stereo = 1 };
enum class Side : std::uint8_t { Left = 0, Right = 1 };

// One side's controls: band gains in dB (31.5 Hz first, −12 … +12), the level
// control's position (0 … 1) and the EQ ON switch.
struct SideSnapshot {
    std::array<float, kBands> bands{};
    float level = kDefaultLevel;
    bool eq_on = true;
};

struct EngineParams {
    SideSnapshot left;
    SideSnapshot right;
    bool power = true;
    StereoMode mode = StereoMode::Link;
    std::int32_t os = 1;    // oversampling choice: 0 OFF, 1 2×, 2 4×
    bool xfmr = false;      // output transformer switched in
    std::int32_t xsat = 2;  // transformer saturation choice, 0 … 4
};

// The side whose controls channel `index` follows: the left side for channel 0; for
// channel 1 the right side in STEREO and the left side in LINK.
const SideSnapshot& channel_side(const EngineParams& p, std::size_t index) noexcept;

// The oversampling factor of an "os" value: [1, 2, 4][clamp(os, 0, 2)].
std::uint8_t oversampling_factor(std::int32_t os) noexcept;

// The smoothed level values, one host sample at a time. The audio thread advances
// them in the current model's block and only reads them for a model that is being
// faded out.
class LevelSmoothers {
public:
    virtual ~LevelSmoothers() = default;
    // Moves the side's smoother one host sample on and returns the new smoothed value.
    virtual float next(Side side) noexcept = 0;
    // The side's smoothed value without moving it.
    virtual float current(Side side) const noexcept = 0;
};

}  // namespace vrk_h47
