// The half-band resampler: design, variant choice, latency, DC gain, stop band, reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "vrk-common/resample/half_band_resampler.hpp"

namespace vrk {
namespace {

using Variant = HalfBandResampler::Variant;

// One resampler configuration: the factor/divisor ratio, the variant `for_ratio` is expected to
// pick, and the round-trip latency in host samples that the impulse and tone tests check.
struct VariantCase {
    const char* name;
    std::uint32_t factor;
    std::uint32_t divisor;
    Variant variant;
    std::uint32_t latency;
};
// The order matters: `ModelSampleCountsPerHostSample` indexes its expected rows by position in
// this array.
const VariantCase VARIANTS[] = {
    {"none", 1, 1, Variant::None, 0},       {"up 2x", 2, 1, Variant::Up2, 30},
    {"up 4x", 4, 1, Variant::Up4, 36},      {"down 2x", 1, 2, Variant::Down2, 61},
    {"down 4x", 1, 4, Variant::Down4, 147},
};

// Round trip of a host signal; model-rate samples pass untouched.
std::vector<float> round_trip(HalfBandResampler& r, const std::vector<float>& in) {
    std::vector<float> out;
    out.reserve(in.size());
    // Four slots cover the largest case, Up4, which yields four model samples per host sample; the
    // buffer is not cleared between calls.
    std::array<float, 4> buf{};
    // Each input gives exactly one output because `downsample` is called once per `upsample`, so
    // `out` has the length of `in` even for the down variants, whose `upsample` often returns zero
    // samples.
    for (const float x : in) {
        r.upsample(x, buf);
        out.push_back(r.downsample(buf));
    }
    return out;
}

// Recomputes the design in long double: 2n odd offsets m from 1-2n to 2n-1, a half-band sinc times
// a Kaiser window with beta 8, then scaled by 0.5/sum. For n = 15, m runs -29, -27, …, 29 and
// `half` is 30.
TEST(HalfBandFilter, DesignMatchesLongDoubleTranscription) {
    // Both stage sizes of the stop-band test are checked.
    for (const std::size_t n : {std::size_t{15}, std::size_t{6}}) {
        const HalfBandFilter f(n, 8.0);
        ASSERT_EQ(f.taps().size(), n);
        std::vector<long double> odd(2 * n);
        long double sum = 0.0L;
        const long double half = 2.0L * static_cast<long double>(n);
        for (std::size_t i = 0; i < 2 * n; ++i) {
            const long double m = 1.0L - half + 2.0L * static_cast<long double>(i);
            const long double arg = m * std::numbers::pi_v<long double> / 2.0L;
            const long double w = std::cyl_bessel_il(0.0L, 8.0L * std::sqrt(1.0L - (m / half) * (m / half))) /
                                  std::cyl_bessel_il(0.0L, 8.0L);
            odd[i] = 0.5L * std::sin(arg) / arg * w;
            sum += odd[i];
        }
        float tap_sum = 0.0f;
        for (std::size_t i = 0; i < n; ++i) {
            const auto ref = static_cast<double>(odd[i] * 0.5L / sum);
            // Relative tolerance with a tiny absolute floor, so the small outer taps are held to
            // float precision without demanding exact zeros.
            EXPECT_NEAR(f.taps()[i], ref, 1e-7 * std::fabs(ref) + 1e-12) << n << " tap " << i;
            tap_sum += f.taps()[i];
        }
        // The 2n odd taps are symmetric and scaled to total 1, so the stored first half sums to
        // 0.25; with the centre tap of 0.5 the DC gain is 0.5 + 2 × 0.25 = 1.
        EXPECT_NEAR(tap_sum, 0.25f, 1e-7f) << n;
        // Outermost first: the taps grow toward the centre and alternate in sign.
        EXPECT_LT(std::fabs(f.taps()[0]), std::fabs(f.taps()[n - 1]));
        // The innermost offset is m = 1, where sin(π/2) is positive; the next, m = 3, has
        // sin(3π/2) = -1, hence the negative tap.
        EXPECT_GT(f.taps()[n - 1], 0.0f);
        EXPECT_LT(f.taps()[n - 2], 0.0f);
    }
}

// The table fixes the choice: equal terms and zeros give None, 4/2 acts like 2/1, divisor ratios
// of 3 or 8 still give Down4, while upward only exact factors 2 and 4 are accepted and 3 or 8 give
// None.
TEST(HalfBandResampler, VariantChoiceAndLatency) {
    struct Case {
        std::uint32_t factor, divisor;
        Variant variant;
    };
    const Case cases[] = {
        {1, 1, Variant::None},  {2, 2, Variant::None},  {0, 0, Variant::None},  {0, 1, Variant::None},
        {2, 1, Variant::Up2},   {4, 2, Variant::Up2},   {4, 1, Variant::Up4},   {1, 2, Variant::Down2},
        {2, 4, Variant::Down2}, {0, 2, Variant::Down2}, {1, 4, Variant::Down4}, {1, 3, Variant::Down4},
        {1, 8, Variant::Down4}, {3, 1, Variant::None},  {8, 1, Variant::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HalfBandResampler::for_ratio(c.factor, c.divisor).variant(), c.variant) << c.factor << "/" << c.divisor;
    // Latency depends only on the chosen variant; these values must agree with the measured
    // impulse peaks.
    for (const VariantCase& v : VARIANTS) EXPECT_EQ(HalfBandResampler::for_ratio(v.factor, v.divisor).latency(), v.latency) << v.name;
    EXPECT_EQ(HalfBandResampler::for_factor(2).variant(), Variant::Up2);
    EXPECT_EQ(HalfBandResampler::for_factor(4).variant(), Variant::Up4);
    // `for_factor` accepts only 2 and 4; every other factor listed falls back to None.
    for (const std::uint32_t k : {0u, 1u, 3u, 8u}) EXPECT_EQ(HalfBandResampler::for_factor(k).variant(), Variant::None) << k;
}

// `upsample` returns how many model samples it wrote. Down2 emits one on every second host sample
// (indices 1, 3, 5, 7) and Down4 on every fourth (indices 3 and 7), so both start mid-group with
// zero.
TEST(HalfBandResampler, ModelSampleCountsPerHostSample) {
    const std::size_t expected[5][8] = {
        {1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2, 2}, {4, 4, 4, 4, 4, 4, 4, 4},
        {0, 1, 0, 1, 0, 1, 0, 1}, {0, 0, 0, 1, 0, 0, 0, 1},
    };
    for (std::size_t v = 0; v < 5; ++v) {
        HalfBandResampler r = HalfBandResampler::for_ratio(VARIANTS[v].factor, VARIANTS[v].divisor);
        std::array<float, 4> buf{};
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(r.upsample(1.0f, buf), expected[v][i]) << VARIANTS[v].name << " sample " << i;
            r.downsample(buf);
        }
    }
}

TEST(HalfBandResampler, ImpulsePeaksAtTheLatency) {
    for (const VariantCase& v : VARIANTS) {
        HalfBandResampler r = HalfBandResampler::for_ratio(v.factor, v.divisor);
        std::vector<float> in(400, 0.0f);
        in[0] = 1.0f;
        const std::vector<float> out = round_trip(r, in);
        // The peak is found by magnitude because the taps alternate in sign; 400 samples cover the
        // largest latency, 147, plus the ringing.
        const auto peak = std::max_element(out.begin(), out.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_EQ(static_cast<std::uint32_t>(peak - out.begin()), v.latency) << v.name;
        EXPECT_EQ(r.latency(), v.latency) << v.name;
    }
}

TEST(HalfBandResampler, LowToneComesBackDelayedByTheLatency) {
    for (const VariantCase& v : VARIANTS) {
        HalfBandResampler r = HalfBandResampler::for_ratio(v.factor, v.divisor);
        std::vector<float> in(1200);
        // 0.0628 rad per sample is about 0.01 cycles per sample, deep in the pass band, so only
        // the delay should change the tone.
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.5f * static_cast<float>(std::sin(0.0628 * static_cast<double>(i) + 0.3));
        const std::vector<float> out = round_trip(r, in);
        double worst = 0.0;
        // Samples before 400 are skipped as start-up; since 400 exceeds every latency, `i -
        // v.latency` never goes below zero.
        for (std::size_t i = 400; i < in.size(); ++i) worst = std::max(worst, double(std::fabs(out[i] - in[i - v.latency])));
        EXPECT_LT(worst, 2e-4) << v.name;
    }
}

TEST(HalfBandResampler, DcGainIsOne) {
    for (const VariantCase& v : VARIANTS) {
        HalfBandResampler r = HalfBandResampler::for_ratio(v.factor, v.divisor);
        std::array<float, 4> buf{};
        // Minimums start at 2 and maximums at 0, so any sample seen moves them; the down variants
        // contribute model samples only on calls whose count is nonzero.
        float model_min = 2.0f, model_max = 0.0f, host_min = 2.0f, host_max = 0.0f;
        for (int i = 0; i < 600; ++i) {
            const std::size_t count = r.upsample(1.0f, buf);
            if (i >= 400) {
                for (std::size_t k = 0; k < count; ++k) {
                    model_min = std::min(model_min, buf[k]);
                    model_max = std::max(model_max, buf[k]);
                }
            }
            const float y = r.downsample(buf);
            if (i >= 400) {
                host_min = std::min(host_min, y);
                host_max = std::max(host_max, y);
            }
        }
        EXPECT_NEAR(host_min, 1.0f, 1e-6f) << v.name;
        EXPECT_NEAR(host_max, 1.0f, 1e-6f) << v.name;
        EXPECT_NEAR(model_min, 1.0f, 1e-6f) << v.name;
        EXPECT_NEAR(model_max, 1.0f, 1e-6f) << v.name;
    }
}

// Worst attenuation of the stage's frequency response (at its fast rate) from `from` to half the rate.
double stop_band_db(const HalfBandFilter& f, double from) {
    // Evaluates the zero-phase response at the stage's fast rate: centre tap 0.5 plus each stored
    // tap twice at odd offset 2n-1-2j, so j = 0 is the outermost tap and j = n-1 sits at offset 1.
    const std::size_t n = f.n();
    double worst = 0.0;
    // 2001 evenly spaced points from `from` to 0.5; the worst magnitude is returned as a positive
    // number of dB.
    for (int i = 0; i <= 2000; ++i) {
        const double nu = from + (0.5 - from) * i / 2000.0;
        double h = 0.5;
        for (std::size_t j = 0; j < n; ++j)
            h += 2.0 * f.taps()[j] * std::cos(2.0 * std::numbers::pi * nu * static_cast<double>(2 * n - 1 - 2 * j));
        worst = std::max(worst, std::fabs(h));
    }
    return -20.0 * std::log10(worst);
}

// Amplitude of the component at `bin` cycles per `x.size()` samples.
double amplitude(const std::vector<float>& x, double bin) {
    // A single DFT bin, which may be fractional; the factor 2/N turns the sum into the peak
    // amplitude of a real sinusoid.
    std::complex<double> sum = 0.0;
    for (std::size_t k = 0; k < x.size(); ++k)
        sum += static_cast<double>(x[k]) * std::polar(1.0, -2.0 * std::numbers::pi * bin * static_cast<double>(k) / static_cast<double>(x.size()));
    return 2.0 * std::abs(sum) / static_cast<double>(x.size());
}

// A unit tone at `tone_hz` (host rate `host_hz`) sent into `upsample`; the model-rate signal's
// level at `probe_hz` (model rate `model_hz`) in dB below the tone.
double model_side_rejection(HalfBandResampler r, double host_hz, double model_hz, double tone_hz, double probe_hz) {
    std::vector<float> model;
    std::array<float, 4> buf{};
    // 0.1 s of host signal. For Up2 at 48 kHz that is 4800 host samples and 9600 model samples.
    const int host_samples = static_cast<int>(host_hz / 10.0);  // 0.1 s
    // The first 0.01 s of model output is dropped while the filters settle; at 96 kHz that is 960
    // samples, leaving 8640.
    const std::size_t skip = static_cast<std::size_t>(model_hz / 100.0);
    for (int i = 0; i < host_samples; ++i) {
        const std::size_t count = r.upsample(static_cast<float>(std::sin(2.0 * std::numbers::pi * tone_hz * i / host_hz)), buf);
        for (std::size_t k = 0; k < count; ++k) model.push_back(buf[k]);
        r.downsample(buf);
    }
    const std::vector<float> tail(model.begin() + static_cast<std::ptrdiff_t>(skip), model.end());  // 0.09 s, whole 100 Hz bins
    // With 8640 samples at 96 kHz, bins_per_hz is 0.09, so a 28 kHz probe lands on whole bin 2520.
    const double bins_per_hz = static_cast<double>(tail.size()) / model_hz;
    // The tone has amplitude 1, so the measured amplitude in dB is the rejection directly.
    return -20.0 * std::log10(amplitude(tail, probe_hz * bins_per_hz));
}

TEST(HalfBandResampler, StopBandAttenuation) {
    // The stop band of each stage starts where the images of a 20 kHz band at 48 kHz fall.
    const double n15 = stop_band_db(HalfBandFilter(15, 8.0), 28.0 / 96.0);
    const double n6 = stop_band_db(HalfBandFilter(6, 8.0), 76.0 / 192.0);
    std::printf("stop band from taps: n = 15 from 0.2917 fs: %.1f dB; n = 6 from 0.3958 fs: %.1f dB\n", n15, n6);
    EXPECT_GT(n15, 70.0);
    EXPECT_GT(n6, 70.0);

    struct Probe {
        const char* what;
        std::uint32_t factor, divisor;
        double host_hz, model_hz, tone_hz, probe_hz;
    };
    // Down probes feed the fast side: 28 kHz at 96 kHz folds to 48 - 28 = 20 kHz at 48 kHz, and 76
    // kHz at 192 kHz folds to 20 kHz too.
    const Probe probes[] = {
        {"up 2x, image of 20 kHz at 28 kHz", 2, 1, 48000, 96000, 20000, 28000},
        {"up 4x, image of 20 kHz at 28 kHz", 4, 1, 48000, 192000, 20000, 28000},
        {"up 4x, image of 20 kHz at 76 kHz", 4, 1, 48000, 192000, 20000, 76000},
        {"down 2x, 28 kHz aliased to 20 kHz", 1, 2, 96000, 48000, 28000, 20000},
        {"down 4x, 28 kHz aliased to 20 kHz", 1, 4, 192000, 48000, 28000, 20000},
        {"down 4x, 76 kHz aliased to 20 kHz", 1, 4, 192000, 48000, 76000, 20000},
    };
    std::printf("%-36s %12s\n", "measured on a tone", "rejection");
    for (const Probe& p : probes) {
        // The resampler is passed by value, so each probe measures a freshly constructed instance.
        const double db = model_side_rejection(HalfBandResampler::for_ratio(p.factor, p.divisor), p.host_hz, p.model_hz, p.tone_hz, p.probe_hz);
        std::printf("%-36s %9.1f dB\n", p.what, db);
        EXPECT_GT(db, 70.0) << p.what;
    }
}

// A fixed seed keeps the noise reproducible. After `reset`, silence must give exact zeros, so no
// history may survive; the probe must then match a new instance sample for sample, which also
// requires the position within a down group to restart.
TEST(HalfBandResampler, ResetGivesExactZerosAndAFreshStart) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> loud(333), quiet(300, 0.0f), probe(200);
    for (float& x : loud) x = noise(rng);
    for (float& x : probe) x = noise(rng);
    for (const VariantCase& v : VARIANTS) {
        HalfBandResampler used = HalfBandResampler::for_ratio(v.factor, v.divisor);
        round_trip(used, loud);  // odd length: leaves the down variants mid-group
        used.reset();
        std::array<float, 4> buf{};
        for (const float x : quiet) {
            const std::size_t count = used.upsample(x, buf);
            // ASSERT stops at the first nonzero sample instead of reporting up to 300 failures per
            // variant.
            for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(buf[k], 0.0f) << v.name;
            ASSERT_EQ(used.downsample(buf), 0.0f) << v.name;
        }
        used.reset();
        HalfBandResampler fresh = HalfBandResampler::for_ratio(v.factor, v.divisor);
        EXPECT_EQ(round_trip(used, probe), round_trip(fresh, probe)) << v.name;
    }
}

}  // namespace
}  // namespace vrk
