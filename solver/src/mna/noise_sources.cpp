// The noise generator and the per-sample noise update.
#include "solver/mna/noise_sources.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace solver {
namespace {

// Advances the six one-pole sections of a 1/f source (poles 1 Hz … 100 kHz,
// one decade apart, each carrying the same power per decade).
void update_flicker(Noise1f& src, std::uint64_t& state, double fs, double level) noexcept {
    if (!(src.dt == 0.5 / fs)) {
        src.dt = 0.5 / fs;
        src.a0 = std::exp(-4.0 * std::numbers::pi * src.dt);
    }
    const double a = std::max(src.amp2, 0.0) * 2.0 * std::numbers::ln10 / std::numbers::pi;
    if (fs <= 2.0) {
        src.x = 0.0;
        return;
    }
    const double scale = std::sqrt(a * fs);
    double pole = src.a0;
    double decade = 1.0;  // 10^k
    double sum = 0.0;
    for (std::size_t k = 0; k < src.y.size() && fs > 2.0 * decade; ++k) {
        if (k > 0) {
            const double p2 = pole * pole;
            const double p4 = p2 * p2;
            pole = p4 * p4 * p2;  // the next decade's pole factor: the previous one to the 10th
        }
        const double r = noise_draw(state);
        src.y[k] = r * level * (1.0 - pole) * scale / std::sqrt(2.0 * decade) + pole * src.y[k];
        sum += src.y[k];
        decade *= 10.0;
    }
    src.x = sum;
}

}  // namespace

double noise_draw(std::uint64_t& state) noexcept {
    state ^= state << 13U;
    state ^= state >> 7U;
    state ^= state << 17U;
    const double unit = static_cast<double>(state >> 11U) * 0x1p-53;
    return (2.0 * unit - 1.0) * std::numbers::sqrt3;
}

void update_noise_sources(MnaSystem& sys, std::uint64_t& state, double fs, double level) noexcept {
    const double root_fs = std::sqrt(fs);
    for (Element& e : sys.elements) {
        std::visit(
            [&](auto& el) {
                using T = std::decay_t<decltype(el)>;
                if constexpr (std::is_same_v<T, Bjt>) {
                    if (el.nq > 0.0) {
                        const double r1 = noise_draw(state);
                        const double r2 = noise_draw(state);
                        el.xc = r1 * level * root_fs;
                        el.xb = r2 * level * root_fs;
                    }
                } else if constexpr (std::is_same_v<T, Njfet>) {
                    if (el.nb > 0.0) el.xn = noise_draw(state) * level * root_fs;
                } else if constexpr (std::is_same_v<T, OpAmp2>) {
                    if (el.vn2 > 0.0) el.xn = noise_draw(state) * level * std::sqrt(el.vn2 * fs);
                } else if constexpr (std::is_same_v<T, Noise>) {
                    el.x = noise_draw(state) * level * std::sqrt(el.s2 * fs);
                } else if constexpr (std::is_same_v<T, Noise1f>) {
                    update_flicker(el, state, fs, level);
                }
            },
            e);
    }
}

// The update at level 0 zeroes the white sources; a 1/f source only decays through its
// sections, so its sections and present sample are cleared as well.
void silence_noise_sources(MnaSystem& sys, std::uint64_t state, double fs) noexcept {
    update_noise_sources(sys, state, fs, 0.0);
    for (Element& element : sys.elements) {
        if (auto* flicker = std::get_if<Noise1f>(&element)) {
            flicker->y.fill(0.0);
            flicker->x = 0.0;
        }
    }
}

}  // namespace solver
