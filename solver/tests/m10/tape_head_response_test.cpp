// The playback-head impulse response and the 1 kHz output calibration against closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "solver/m10/tape_delay.hpp"
#include "test_support/allocation_counter.hpp"

namespace solver {
namespace {

using Ld = long double;
constexpr Ld kPi = std::numbers::pi_v<Ld>;

struct Geometry {
  Ld gap;  // l, in samples
  Ld d1;   // near spacing
  Ld d2;   // far spacing
};

Geometry geometry(double fs, double speed) {
  const Ld v = 0.29L * speed;
  return {3.3e-6L / v * fs, 9e-6L / v * fs, 1.9e-5L / v * fs};
}

// Continuous head response at angular frequency k (radians per sample): a
// differentiator (flux change) with gap loss sin(kl/2)/(kl/2) and the spacing
// loss exp(-kd) averaged over the coating depth d1 ... d2. Its magnitude:
Ld head_magnitude(Ld k, const Geometry& h) {
  const Ld a = std::fabs(k);
  return 2 * std::sin(a * h.gap / 2) * (std::exp(-h.d1 * a) - std::exp(-h.d2 * a)) / (h.gap * (h.d2 - h.d1) * a);
}

// The head response sampled at the integers, z samples from the centre.
Ld head_sample(Ld z, const Geometry& h) {
  const Ld u = h.gap / 2;
  const Ld c0 = 1 / (2 * kPi * h.gap * (h.d2 - h.d1));
  const auto f = [&](Ld y) { return std::log((h.d2 * h.d2 + y * y) / (h.d1 * h.d1 + y * y)); };
  return c0 * (f(z + u) - f(z - u));
}

// Gain at w of the kernel truncated to |z| <= g: the continuous response with
// its aliases (Poisson summation; the response is odd, so purely imaginary),
// minus the part of the infinite sampled kernel that lies beyond the window.
Ld truncated_response(Ld w, const Geometry& h, std::size_t g) {
  Ld im = 0;
  for (int n = -20; n <= 20; ++n) {
    const Ld k = w + 2 * kPi * n;
    im += (k > 0 ? 1 : -1) * head_magnitude(k, h);
  }
  Ld tail = 0;
  for (std::size_t z = g + 200000; z > g; --z) {  // smallest terms first
    const Ld zz = static_cast<Ld>(z);
    tail += head_sample(zz, h) * std::sin(w * zz);
  }
  return std::fabs(im + 2 * tail);
}

// Fundamental of tanh(b sin t) over b, by the trapezoid rule on a grid unlike the model's.
Ld saturation_reference(Ld b) {
  constexpr int kN = 10007;
  Ld sum = 0;
  for (int j = 0; j < kN; ++j) {
    const Ld s = std::sin(2 * kPi * j / kN);
    sum += s * std::tanh(b * s);
  }
  return 2 * sum / kN / b;
}

struct RateSpeed {
  double fs;
  double speed;
};

constexpr RateSpeed kCases[] = {{44100.0, 0.5}, {44100.0, 1.0}, {44100.0, 2.0}, {48000.0, 0.5},
                                {48000.0, 1.0}, {48000.0, 2.0}, {96000.0, 0.7}, {192000.0, 1.3}};

TEST(TapeHeadResponse, KernelIsOddAboutItsCentre) {
  for (const RateSpeed& c : kCases) {
    const TapeDelay t = TapeDelay::create(c.fs, TapeSettings{.speed = c.speed});
    const std::size_t g = t.half;
    EXPECT_EQ(t.kernel[g], 0.0);
    for (std::size_t z = 1; z <= g; ++z) EXPECT_NEAR(t.kernel[g + z], -t.kernel[g - z], 1e-15);
    EXPECT_LT(t.kernel[g + 1], 0.0);  // leading lobe positive, trailing negative
  }
}

TEST(TapeHeadResponse, KernelDependsOnlyOnSamplesPerMetreOfTape) {
  // Doubling both rate and speed keeps the head geometry in samples; only the window grows.
  const TapeDelay a = TapeDelay::create(48000.0, TapeSettings{.speed = 1.0});
  const TapeDelay b = TapeDelay::create(96000.0, TapeSettings{.speed = 2.0});
  for (std::size_t z = 0; z <= a.half; ++z) {
    EXPECT_NEAR(b.kernel[b.half + z], a.kernel[a.half + z], 1e-14);
    EXPECT_NEAR(b.kernel[b.half - z], a.kernel[a.half - z], 1e-14);
  }
}

// The calibrated gain divides by the library's fundamental of the saturation; against the
// independent integral above (and the closed-form head response) it holds to 1e-9, which checks
// that fundamental as well.
TEST(TapeHeadResponse, CalibratedGainMatchesTheClosedFormHeadResponse) {
  const Ld a = saturation_reference(1.089L);
  for (const RateSpeed& c : kCases) {
    SCOPED_TRACE(c.fs);
    SCOPED_TRACE(c.speed);
    const TapeDelay t = TapeDelay::create(c.fs, TapeSettings{.speed = c.speed});
    const Ld w = 2 * kPi * 1000 / c.fs;
    const Ld m = w / 2;
    const Ld response = truncated_response(w, geometry(c.fs, c.speed), t.half);
    const Ld expected = 0.00248L / (response * a * 4e-4L * std::sin(m) / m);
    EXPECT_NEAR(t.gain / static_cast<double>(expected), 1.0, 1e-9);
    // Without the window and aliasing corrections the closed form alone is within a few per cent.
    const Ld ideal = 0.00248L / (head_magnitude(w, geometry(c.fs, c.speed)) * a * 4e-4L * std::sin(m) / m);
    EXPECT_NEAR(t.gain / static_cast<double>(ideal), 1.0, 0.03);
  }
}

TEST(TapeHeadResponse, RecomputingForAnotherSpeedAllocatesNothing) {
  TapeDelay t = TapeDelay::create(48000.0, TapeSettings{});
  const std::uint64_t before = kuv::testing::allocation_count();
  t.head_response(1.7);
  EXPECT_EQ(kuv::testing::allocation_count(), before);
  EXPECT_EQ(t.kernel, TapeDelay::create(48000.0, TapeSettings{.speed = 1.7}).kernel);
  EXPECT_EQ(t.kernel_speed, 1.0);  // only the setter records the speed
}

}  // namespace
}  // namespace solver
