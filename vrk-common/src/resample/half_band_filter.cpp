// Kaiser half-band design and the two polyphase directions.
#include "vrk-common/resample/half_band_filter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vrk {
namespace {

// Modified Bessel function of the first kind, order 0, by its power series.
double bessel_i0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int i = 1; i <= 49; ++i) {
        const double r = x / 2.0 / i;
        term *= r * r;
        sum += term;
        if (term < sum * 1e-18) break;
    }
    return sum;
}

}  // namespace

void HalfBandFilter::Ring::clear() noexcept {
    std::fill(data.begin(), data.end(), 0.0f);
    pos = 0;
}

HalfBandFilter::HalfBandFilter(std::size_t n, double beta) : n_(n), up_(2 * n), even_(n + 1), odd_(2 * n + 1) {
    // The 2n odd taps h(m), m = 1-2n … 2n-1, of a windowed sinc cut at a quarter of the fast rate.
    const double half = static_cast<double>(2 * n);
    const double i0_beta = bessel_i0(beta);
    std::vector<double> odd(2 * n);
    double sum = 0.0;
    for (std::size_t i = 0; i < 2 * n; ++i) {
        const double m = 1.0 - half + 2.0 * static_cast<double>(i);
        const double arg = m * std::numbers::pi / 2.0;
        const double ratio = m / half;
        odd[i] = 0.5 * std::sin(arg) / arg * bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - ratio * ratio))) / i0_beta;
        sum += odd[i];
    }
    // The odd taps carry half of the DC gain, the centre tap the other half.
    const double scale = 0.5 / sum;
    taps_.resize(n);
    for (std::size_t i = 0; i < n; ++i) taps_[i] = static_cast<float>(odd[i] * scale);
}

void HalfBandFilter::clear() noexcept {
    up_.clear();
    even_.clear();
    odd_.clear();
}

std::array<float, 2> HalfBandFilter::interpolate(float x) noexcept {
    up_.push(x);
    const float* h = up_.from_newest();
    const std::size_t last = 2 * n_ - 1;
    float acc = 0.0f;
    for (std::size_t j = 0; j < n_; ++j) acc += taps_[j] * (h[j] + h[last - j]);
    return {h[n_], 2.0f * acc};
}

float HalfBandFilter::decimate(float a, float b) noexcept {
    even_.push(a);
    odd_.push(b);
    const float* e = even_.from_newest();
    const float* o = odd_.from_newest();
    float y = 0.5f * e[n_];
    for (std::size_t i = 0; i < n_; ++i) y += taps_[i] * (o[i + 1] + o[2 * n_ - i]);
    return y;
}

}  // namespace vrk
