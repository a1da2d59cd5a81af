// Tape delay set-up: sizing, head response, output calibration and the wow-and-flutter generator.
#include "solver/m10/tape_delay.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "solver/m10/tape_random.hpp"

namespace solver {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Playback head geometry in metres and the tape speed at speed factor 1, in m/s.
constexpr double kGap = 3.3e-6;
constexpr double kNearSpacing = 9e-6;
constexpr double kFarSpacing = 1.9e-5;
constexpr double kNormalSpeed = 0.29;

// Calibration: the output level of a 1 kHz tone through the head and the tanh saturation.
constexpr double kCalibrationHz = 1000.0;
constexpr double kSaturationDrive = 1.089;
constexpr int kSaturationPoints = 2048;
constexpr double kCalibrationLevel = 0.00248;
constexpr double kRecordLevel = 4e-4;

constexpr double kHissScale = 8.86e-6;
constexpr double kHissRate = 96000.0;
constexpr double kModulationRate = 3000.0;  // updates per second, roughly

constexpr std::uint64_t kSeedMultiplier = 0xd1b54a32d192ed03ULL;
constexpr std::uint64_t kSeedOffset = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kHissSalt = 0xa0761d6478bd642fULL;

// Wow (slow) and flutter (fast) oscillators: base frequency in Hz, depth of the
// random frequency modulation, and weight in the output (weights sum to 1).
constexpr std::array<double, 2> kWowHz{0.8, 2.3};
constexpr std::array<double, 2> kWowDepth{0.25, 0.2};
constexpr std::array<double, 2> kWowWeight{0.55, 0.25};
constexpr std::array<double, 2> kFlutterHz{9.2, 23.0};
constexpr std::array<double, 2> kFlutterDepth{0.05, 0.03};
constexpr std::array<double, 2> kFlutterWeight{0.13, 0.07};

// A non-negative whole number of samples as a count: NaN and negatives give 0,
// values beyond the type saturate (no undefined conversion).
std::size_t to_count(double v) noexcept {
  constexpr double kLimit = 0x1p64;
  if (!(v > 0.0)) return 0;
  if (v >= kLimit) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(v);
}

std::uint32_t to_u32(double v) noexcept {
  constexpr double kLimit = 4294967295.0;
  if (!(v > 0.0)) return 0;
  if (v >= kLimit) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Fundamental of tanh(drive * sin) over the small-signal slope `drive`: how much
// a full-scale sine is compressed by the saturation.
double saturation_fundamental() noexcept {
  double e = 0.0;
  for (int j = 0; j < kSaturationPoints; ++j) {
    const double s = std::sin(kTwoPi * (j + 0.5) / kSaturationPoints);
    e += s * std::tanh(kSaturationDrive * s);
  }
  return 2.0 * e / kSaturationPoints / kSaturationDrive;
}

// Advances one oscillator: smooths its noise toward n, then moves its phase by
// its base frequency detuned by the noise, and wraps the phase once.
void advance(double& phase, double& noise, double n, double k, double depth, double hz, double tau) noexcept {
  noise += k * (n - noise);
  phase += (1.0 + depth * std::clamp(3.0 * noise, -1.0, 1.0)) * hz * kTwoPi * tau;
  if (phase > kTwoPi) phase -= kTwoPi;
}

}  // namespace

TapeDelay TapeDelay::create(double sample_rate, const TapeSettings& settings) {
  TapeDelay t;
  t.fs = sample_rate;
  const std::size_t g = to_count(std::ceil(0.001 * sample_rate));
  t.half = g;
  t.kernel.assign(2 * g + 1, 0.0);
  t.kernel_history.assign(2 * (2 * g + 1), 0.0);

  const std::size_t ring = std::bit_ceil(g + 4);
  t.ring_mask = ring - 1;
  t.speed_ring.assign(ring, 0.0);

  // Long enough for the farthest head at a little below the slowest speed, plus the head response.
  const std::size_t longest = to_count(std::floor(kHeadSeconds[3] * sample_rate / kSizingSpeed)) + 2 * g;
  const std::size_t slots = std::bit_ceil(longest + 64);
  t.tape_mask = slots - 1;
  t.tape.assign(slots, 0.0F);
  t.tape_pos.assign(slots, 0.0);

  t.mod_interval = to_u32(std::fmax(std::round(sample_rate / kModulationRate), 1.0));
  t.mod_coef = 1.0 - std::exp(-static_cast<double>(t.mod_interval) / (0.5 * sample_rate));

  t.speed = settings.speed;
  t.amount = settings.amount;
  t.hiss = settings.hiss;
  t.seed = settings.seed;
  for (std::size_t h = 0; h < t.head_delay.size(); ++h) t.head_delay[h] = kHeadSeconds[h] * sample_rate;

  t.reset();
  return t;
}

void TapeDelay::reset() noexcept {
  const double x = std::clamp(speed, kMinSpeed, kMaxSpeed);
  amount = std::clamp(amount, 0.0, kMaxAmount);
  kernel_speed = x;
  head_response(x);
  std::fill(kernel_history.begin(), kernel_history.end(), 0.0);
  std::fill(tape.begin(), tape.end(), 0.0F);

  // The slot written last (T - 1) lies 1 + g + 0.5 samples behind the head centre at normal speed.
  const std::size_t slots = tape.size();
  const double g = static_cast<double>(half);
  for (std::size_t j = 0; j < slots; ++j) tape_pos[j] = -(static_cast<double>(slots - j) + g + 0.5) * x;
  const std::size_t ring = speed_ring.size();
  for (std::size_t j = 0; j < ring; ++j) speed_ring[j] = -static_cast<double>(ring - j) * x;
  for (std::size_t h = 0; h < head_index.size(); ++h) {
    head_index[h] = slots - 2 - to_count(std::ceil((head_delay[h] + g + 0.5) / x));
  }

  // Seed the generators: a scrambled seed, never zero, and a short xorshift chain.
  std::uint64_t s = seed * kSeedMultiplier ^ kSeedOffset;
  if (s == 0) s = 1;
  std::array<std::uint64_t, 13> chain{};
  chain[0] = s;
  for (std::size_t i = 1; i < chain.size(); ++i) chain[i] = tape_xorshift(chain[i - 1]);
  hiss_state = chain[8] ^ kHissSalt;
  wow_phase = {std::numbers::pi * (tape_uniform(chain[9]) + 1.0), std::numbers::pi * (tape_uniform(chain[10]) + 1.0)};
  flutter_phase = {std::numbers::pi * (tape_uniform(chain[11]) + 1.0),
                   std::numbers::pi * (tape_uniform(chain[12]) + 1.0)};
  wow_noise = {0.0, 0.0};
  flutter_noise = {0.0, 0.0};
  mod_state = chain[12];
  mod_now = modulation();
  mod_prev = mod_now;
  hiss_amp = std::fmax(hiss, 0.0) * kHissScale * std::sqrt(fs / kHissRate);
}

void TapeDelay::set_amount(double x) noexcept { amount = std::clamp(x, 0.0, kMaxAmount); }

void TapeDelay::set_speed(double x) noexcept {
  const double v = std::clamp(x, kMinSpeed, kMaxSpeed);
  if (std::abs(v - kernel_speed) > kSpeedTolerance) {
    kernel_speed = v;
    speed = v;
    head_response(v);
  }
}

void TapeDelay::head_response(double x) noexcept {
  // Head geometry in samples at this tape speed.
  const double v = kNormalSpeed * x;
  const double l = kGap / v * fs;
  const double d1 = kNearSpacing / v * fs;
  const double d2 = kFarSpacing / v * fs;
  const double u = 0.5 * l;
  const double c0 = 1.0 / (kTwoPi * l * (d2 - d1));
  const double d1s = d1 * d1;
  const double d2s = d2 * d2;
  const double g = static_cast<double>(half);
  for (std::size_t k = 0; k < kernel.size(); ++k) {
    const double z = static_cast<double>(k) - g;
    const double a = (z + u) * (z + u);
    const double b = (z - u) * (z - u);
    kernel[k] = c0 * (std::log((d2s + a) / (d1s + a)) - std::log((d2s + b) / (d1s + b)));
  }

  // The head's gain at the calibration frequency.
  const double w = kTwoPi * kCalibrationHz / fs;
  double re = 0.0;
  double im = 0.0;
  for (std::size_t k = 0; k < kernel.size(); ++k) {
    const double z = static_cast<double>(k) - g;
    re += kernel[k] * std::cos(w * z);
    im -= kernel[k] * std::sin(w * z);
  }
  const double c = std::hypot(re, im);
  const double m = 0.5 * w;
  gain = kCalibrationLevel / (c * saturation_fundamental() * kRecordLevel * std::sin(m) / m);
}

double TapeDelay::modulation() noexcept {
  const std::uint64_t s0 = mod_state;
  const std::uint64_t s1 = tape_xorshift(s0);
  const std::uint64_t s2 = tape_xorshift(s1);
  mod_state = s2;
  const double k = mod_coef;
  const double tau = static_cast<double>(mod_interval) / fs;
  const std::array<double, 2> wow_n{tape_uniform(s0), tape_uniform(s1)};
  const std::array<double, 2> flutter_n{tape_uniform(s1), tape_uniform(s2)};
  double out = 0.0;
  for (std::size_t i = 0; i < 2; ++i) {
    advance(wow_phase[i], wow_noise[i], wow_n[i], k, kWowDepth[i], kWowHz[i], tau);
    out += kWowWeight[i] * std::sin(wow_phase[i]);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    advance(flutter_phase[i], flutter_noise[i], flutter_n[i], k, kFlutterDepth[i], kFlutterHz[i], tau);
    out += kFlutterWeight[i] * std::sin(flutter_phase[i]);
  }
  return out;
}

}  // namespace solver
