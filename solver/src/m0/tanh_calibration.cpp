// Harmonics of a sine through tanh, by the midpoint rule over 2048 samples of one period.
#include "solver/m0/tanh_calibration.hpp"

#include <cmath>
#include <numbers>

namespace solver::m0 {
namespace {

constexpr int kSamples = 2048;
// Below this drive the sums lose their digits to cancellation; the series is exact there.
constexpr double kSeriesDrive = 1e-6;

struct Harmonics {
    double first = 0.0;  // Σ sin θ_k · y_k
    double third = 0.0;  // Σ sin 3θ_k · y_k
};

Harmonics harmonics(double x) noexcept {
    Harmonics h;
    for (int k = 0; k < kSamples; ++k) {
        const double theta = (k + 0.5) * 2.0 * std::numbers::pi / kSamples;
        const double y = std::tanh(x * std::sin(theta));
        h.first += std::sin(theta) * y;
        h.third += std::sin(3.0 * theta) * y;
    }
    return h;
}

}  // namespace

double tanh_h3_ratio(double x) noexcept {
    if (std::fabs(x) < kSeriesDrive) return x * x / 12.0;
    const Harmonics h = harmonics(x);
    return std::fabs(h.third / h.first);
}

double tanh_fundamental_gain(double x) noexcept {
    if (std::fabs(x) < kSeriesDrive) return 1.0 - x * x / 4.0;
    return 2.0 * harmonics(x).first / kSamples / x;
}

}  // namespace solver::m0
