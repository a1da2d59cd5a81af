// The noise generator: a golden sequence, the draw order per element kind, the
// 1/f sections, and the variance of every noise kind against its density.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "solver/mna/noise_sources.hpp"

namespace solver {
namespace {

// Both the returned value and the advanced state are compared exactly, so any change to the
// shifts, the mantissa extraction or the scaling breaks this test. A uniform draw on ±√3 has unit
// variance.
TEST(NoiseDraw, GoldenSequenceFromFixedStates) {
    // Independently computed (xorshift64 13/7/17, 53-bit mantissa, scaled to ±√3).
    struct Step {
        double value;
        std::uint64_t state;
    };
    const Step from_one[] = {
        {-1.7320508073656384, 0x40822041ULL},
        {-1.5155310307701482, 0x100041060c011441ULL},
        {0.3669675002567749, 0x9b1e842f6e862629ULL},
        {1.5876933523861139, 0xf554f503555d8025ULL},
    };
    std::uint64_t state = 1;
    for (const Step& s : from_one) {
        EXPECT_EQ(noise_draw(state), s.value);
        EXPECT_EQ(state, s.state);
    }
    const double from_golden_ratio[] = {1.2463633949138948, -0.3661509045177129, -0.06724557685841308,
                                        -1.0775092028928897};
    state = 0x9E3779B97F4A7C15ULL;
    for (const double v : from_golden_ratio) EXPECT_EQ(noise_draw(state), v);
}

// A zero state never leaves zero, and each draw then returns the lowest value, −√3.
TEST(NoiseDraw, ZeroStateStaysZero) {
    std::uint64_t state = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(noise_draw(state), -std::numbers::sqrt3);
    EXPECT_EQ(state, 0U);
}

// Four unknowns are enough for every helper below, including OpAmp2's node 4.
MnaSystem system_of(std::vector<Element> elements) {
    MnaSystem sys;
    sys.elements = std::move(elements);
    sys.n = 4;
    return sys;
}

Bjt noisy_bjt(double nq) { return Bjt{1, 2, 3, 1e-14, 1.0, 200.0, 5.0, true, nq, 0.0, 0.0, std::nullopt}; }
Njfet noisy_njfet(double nb) { return Njfet{1, 2, 3, 1e-3, -2.5, 0.02, 0.04, nb, 0.0}; }
OpAmp2 noisy_opamp2(double vn2) {
    return OpAmp2{1, 2, 3, 4, 1e-3, 5e-5, 13.0, 0.02, 0.0, 0.005, 0.5, vn2, 0.0, 0.0};
}
Noise1f flicker(double amp2) { return Noise1f{1, 2, amp2, 0.0, 0.0, {}, 0.0}; }

// Draws follow element order: the Bjt takes two (xc, then xb), the Njfet, OpAmp2 and Noise one
// each, five in all. Bjt and Njfet values are r·level·√fs without their density. OpAmp2 and Noise
// fold their density under the root.
TEST(NoiseUpdate, DrawOrderAndScaling) {
    MnaSystem sys = system_of({noisy_bjt(1e-19), noisy_njfet(1e-20), noisy_opamp2(4e-16), Noise{1, 0, 1e-22, 0.0}});
    std::uint64_t state = 12345;
    const double fs = 24000.0;
    const double level = 0.5;
    update_noise_sources(sys, state, fs, level);
    std::uint64_t ref = 12345;
    const double r1 = noise_draw(ref);
    const double r2 = noise_draw(ref);
    const double r3 = noise_draw(ref);
    const double r4 = noise_draw(ref);
    const double r5 = noise_draw(ref);
    EXPECT_EQ(state, ref);
    EXPECT_EQ(std::get<Bjt>(sys.elements[0]).xc, r1 * level * std::sqrt(fs));
    EXPECT_EQ(std::get<Bjt>(sys.elements[0]).xb, r2 * level * std::sqrt(fs));
    EXPECT_EQ(std::get<Njfet>(sys.elements[1]).xn, r3 * level * std::sqrt(fs));
    EXPECT_EQ(std::get<OpAmp2>(sys.elements[2]).xn, r4 * level * std::sqrt(4e-16 * fs));
    EXPECT_EQ(std::get<Noise>(sys.elements[3]).x, r5 * level * std::sqrt(1e-22 * fs));
}

// Zero-density devices and resistors consume no draws and keep zero outputs, so both Noise sources
// see the same values as in the system without them.
TEST(NoiseUpdate, QuietElementsDrawNothing) {
    MnaSystem with = system_of({noisy_bjt(0.0), Noise{1, 0, 1e-22, 0.0}, noisy_njfet(0.0), noisy_opamp2(0.0),
                                R{1, 2, 1.0}, Noise{2, 0, 4e-22, 0.0}});
    MnaSystem without = system_of({Noise{1, 0, 1e-22, 0.0}, Noise{2, 0, 4e-22, 0.0}});
    std::uint64_t a = 99;
    std::uint64_t b = 99;
    for (int i = 0; i < 5; ++i) {
        update_noise_sources(with, a, 20000.0, 1.0);
        update_noise_sources(without, b, 20000.0, 1.0);
        EXPECT_EQ(std::get<Noise>(with.elements[1]).x, std::get<Noise>(without.elements[0]).x);
        EXPECT_EQ(std::get<Noise>(with.elements[5]).x, std::get<Noise>(without.elements[1]).x);
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::get<Bjt>(with.elements[0]).xc, 0.0);
    EXPECT_EQ(std::get<Njfet>(with.elements[2]).xn, 0.0);
    EXPECT_EQ(std::get<OpAmp2>(with.elements[3]).xn, 0.0);
}

// Section k has its pole at 10^k Hz and runs only while fs > 2·10^k. At fs = 2 none runs, so x is
// zeroed, y is kept and no draw happens. dt = 0.5/fs is still stored: 0.25.
TEST(NoiseUpdate, FlickerSectionsFollowTheBandwidth) {
    MnaSystem sys = system_of({flicker(1e-12)});
    Noise1f& src = std::get<Noise1f>(sys.elements[0]);
    src.y = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    src.x = 5.0;
    std::uint64_t state = 7;
    update_noise_sources(sys, state, 2.0, 1.0);  // at or below 2 Hz: silent, nothing drawn
    EXPECT_EQ(state, 7U);
    EXPECT_EQ(src.x, 0.0);
    EXPECT_EQ(src.y[0], 1.0);
    EXPECT_EQ(src.dt, 0.25);  // rate cached even so

    // At 44100 Hz sections 0 to 4 run, since 2·10^4 = 20000 < 44100 but 2·10^5 is not.
    update_noise_sources(sys, state, 44100.0, 1.0);  // sections 0 … 4 (up to 10 kHz) move
    EXPECT_EQ(src.dt, 0.5 / 44100.0);
    EXPECT_DOUBLE_EQ(src.a0, std::exp(-2.0 * std::numbers::pi / 44100.0));
    std::uint64_t ref = 7;
    // Each section's pole factor is t_k = a0^(10^k), obtained by repeated tenth powers, and its
    // update is y = r·(1 − t)·√(A·fs)/√(2·10^k) + t·y, with A as here.
    const double a = 1e-12 * 2.0 * std::numbers::ln10 / std::numbers::pi;
    double t = src.a0;
    double sum = 0.0;
    for (int k = 0; k < 5; ++k) {
        if (k > 0) t = std::pow(t, 10.0);
        const double r = noise_draw(ref);
        const double y = r * (1.0 - t) * std::sqrt(a * 44100.0) / std::sqrt(2.0 * std::pow(10.0, k)) + t * 1.0;
        EXPECT_NEAR(src.y[k], y, 1e-12 * std::fabs(y)) << k;
        sum += src.y[k];
    }
    EXPECT_EQ(state, ref);
    EXPECT_EQ(src.y[5], 1.0);  // 100 kHz is above the bandwidth: kept, not added
    EXPECT_EQ(src.x, sum);
}

// A section runs only while fs is strictly above twice its pole: at fs = 20 the
// 10 Hz section keeps its state and is not added.
TEST(NoiseUpdate, FlickerSectionAtExactlyTwiceItsPoleStays) {
    MnaSystem sys = system_of({flicker(1e-12)});
    Noise1f& src = std::get<Noise1f>(sys.elements[0]);
    src.y = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    std::uint64_t state = 11;
    update_noise_sources(sys, state, 20.0, 1.0);
    std::uint64_t ref = 11;
    (void)noise_draw(ref);
    EXPECT_EQ(state, ref);  // one draw: section 0 only
    EXPECT_EQ(src.y[1], 1.0);
    EXPECT_EQ(src.x, src.y[0]);
}

// A negative amplitude still advances the state but leaves x at zero.
TEST(NoiseUpdate, NegativeFlickerAmplitudeIsSilentButStillDraws) {
    MnaSystem sys = system_of({flicker(-1.0)});
    std::uint64_t state = 3;
    update_noise_sources(sys, state, 100.0, 1.0);
    EXPECT_NE(state, 3U);
    EXPECT_EQ(std::get<Noise1f>(sys.elements[0]).x, 0.0);
}

// Unbiased sample variance (divides by size − 1), so at least two samples are needed.
double variance(const std::vector<double>& v) {
    double mean = 0.0;
    for (double s : v) mean += s;
    mean /= static_cast<double>(v.size());
    double acc = 0.0;
    for (double s : v) acc += (s - mean) * (s - mean);
    return acc / static_cast<double>(v.size() - 1);
}

// White kinds: sample variance level²·density·fs, within 1 %.
TEST(NoiseVariance, WhiteKindsMatchTheirDensity) {
    const double fs = 24000.0;
    const double level = 0.8;
    MnaSystem sys = system_of({noisy_bjt(1e-19), noisy_njfet(1e-20), noisy_opamp2(4e-16), Noise{1, 0, 1.6e-22, 0.0}});
    constexpr int kSamples = 200000;
    std::vector<std::vector<double>> s(5, std::vector<double>(kSamples));
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    for (int i = 0; i < kSamples; ++i) {
        update_noise_sources(sys, state, fs, level);
        s[0][i] = std::get<Bjt>(sys.elements[0]).xc;
        s[1][i] = std::get<Bjt>(sys.elements[0]).xb;
        s[2][i] = std::get<Njfet>(sys.elements[1]).xn;
        s[3][i] = std::get<OpAmp2>(sys.elements[2]).xn;
        s[4][i] = std::get<Noise>(sys.elements[3]).x;
    }
    const double l2 = level * level;
    const double expected[] = {l2 * fs, l2 * fs, l2 * fs, l2 * 4e-16 * fs, l2 * 1.6e-22 * fs};
    const char* names[] = {"Bjt collector", "Bjt base", "Njfet", "OpAmp2", "Noise"};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(variance(s[k]) / expected[k], 1.0, 0.01) << names[k];
}

// 1/f: each section is a first-order low-pass of white noise whose stationary
// variance is level²·A·fs·(1 − t)/(2·10^k·(1 + t)) ≈ level²·amp2·ln 10: the
// same power in every decade, the mark of a 1/f density amp2/f.
TEST(NoiseVariance, FlickerSectionsCarryOneDecadeEach) {
    // At fs = 25 sections 0 and 1 run (2 and 20 < 25, 200 is not). t0 = exp(−2π/25) ≈ 0.78. 2000
    // settling steps let the zero start fade.
    const double fs = 25.0;  // two sections, short enough memories for a short run
    const double level = 1.5;
    const double amp2 = 1e-12;
    MnaSystem sys = system_of({flicker(amp2)});
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 2000; ++i) update_noise_sources(sys, state, fs, level);  // settle
    constexpr int kSamples = 600000;
    std::vector<double> y0(kSamples);
    std::vector<double> y1(kSamples);
    std::vector<double> x(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        update_noise_sources(sys, state, fs, level);
        const Noise1f& src = std::get<Noise1f>(sys.elements[0]);
        y0[i] = src.y[0];
        y1[i] = src.y[1];
        x[i] = src.x;
    }
    const double a = amp2 * 2.0 * std::numbers::ln10 / std::numbers::pi;
    const double t0 = std::exp(-2.0 * std::numbers::pi / fs);
    const double t1 = std::pow(t0, 10.0);
    const double v0 = level * level * a * fs * (1.0 - t0) / (2.0 * (1.0 + t0));
    const double v1 = level * level * a * fs * (1.0 - t1) / (20.0 * (1.0 + t1));
    EXPECT_NEAR(variance(y0) / v0, 1.0, 0.01);
    EXPECT_NEAR(variance(y1) / v1, 1.0, 0.01);
    // The two sections use separate draws, so the variance of their sum is close to v0 + v1.
    EXPECT_NEAR(variance(x) / (v0 + v1), 1.0, 0.01);
    // Far below the bandwidth a section holds amp2·ln 10 (here within the
    // tanh(π·10^k/fs) factor of its exact value).
    EXPECT_NEAR(v0 / (level * level * amp2 * std::numbers::ln10), std::tanh(std::numbers::pi / fs) * fs / std::numbers::pi,
                1e-12);
}

}  // namespace
}  // namespace solver
