// The model rate of a channel: host rate, oversampling factor and the divisor of high host rates.
#pragma once

#include <cstdint>

namespace vrk_h47 {

struct ModelRate {
    std::uint32_t divisor = 1;  // 4 from 150 kHz, 2 from 75 kHz, else 1
    std::uint32_t factor = 1;   // effective oversampling factor, doubled once below 44 kHz
    double rate = 0.0;          // factor × host rate / divisor; 96000 when disabled
    bool disabled = false;      // host rate below 32 kHz (or not a number): audio passes unprocessed

    // Factor 0 behaves as 1.
    static ModelRate for_host(double host_rate, std::uint8_t factor) noexcept;
};

inline constexpr double kDisabledBelowHz = 32000.0;

// The effective oversampling factor alone.
std::uint32_t model_oversampling(double host_rate, std::uint8_t factor) noexcept;

}  // namespace vrk_h47
