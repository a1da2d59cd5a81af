// The model-rate rule.
#include "vrk_h47/model_rate.hpp"

#include <algorithm>

namespace vrk_h47 {

// Divisor 4 from 150 kHz, 2 from 75 kHz, else 1; factor at least 1, doubled once if the model rate
// would fall under 44 kHz: 22050 Hz, factor 1 gives 22050 < 44000, so factor 2 and rate 44100.
ModelRate ModelRate::for_host(double host_rate, std::uint8_t factor) noexcept {
    ModelRate m;
    m.divisor = host_rate >= 150000.0 ? 4 : host_rate >= 75000.0 ? 2 : 1;
    m.factor = std::max<std::uint32_t>(factor, 1);
    if (m.factor * host_rate / m.divisor < 44000.0) m.factor *= 2;
    m.rate = m.factor * host_rate / m.divisor;
    // The negated test also treats a NaN host rate as disabled.
    if (!(host_rate >= kDisabledBelowHz)) {
        m.rate = 96000.0;
        m.disabled = true;
    }
    return m;
}

std::uint32_t model_oversampling(double host_rate, std::uint8_t factor) noexcept {
    return ModelRate::for_host(host_rate, factor).factor;
}

}  // namespace vrk_h47
