// Set-up half of a four-head magnetic tape delay: buffers, head response, output calibration, wow and flutter.
//
// Life cycle:
//   1. `TapeDelay::create(fs, settings)` sizes every buffer for the sample rate and resets.
//   2. `reset()` clears the tape and state, recomputes the head response and places the heads.
//   3. `set_amount()` / `set_speed()` change settings; a new speed recomputes the head response
//      (into the existing kernel, no allocation) but leaves the heads where they are.
//   4. `modulation()` advances the wow-and-flutter generator by one update interval.
// Nothing after construction allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace solver {

struct TapeSettings {
  double speed = 1.0;   // tape speed factor, 1 = normal
  double amount = 0.0;  // effect amount, 0 ... 2
  double hiss = 0.0;    // noise level
  std::uint64_t seed = 0;
};

struct TapeDelay {
  static constexpr double kMinSpeed = 0.5;
  static constexpr double kMaxSpeed = 2.0;
  static constexpr double kMaxAmount = 2.0;
  // A speed request this close to the current head-response speed keeps the kernel.
  static constexpr double kSpeedTolerance = 1e-9;
  // Head delays at normal speed, in seconds (78, 159, 247 and 336 ms).
  static constexpr std::array<double, 4> kHeadSeconds{0.07793103448275863, 0.15896551724137933,
                                                      0.24689655172413794, 0.3355172413793104};
  // The slowest speed the tape length is sized for (a little below kMinSpeed for margin).
  static constexpr double kSizingSpeed = 0.485;

  std::vector<double> kernel;          // playback-head impulse response, 2g + 1 taps, centre at g
  std::vector<double> kernel_history;  // input history for the head response, 2(2g + 1) entries
  std::vector<double> speed_ring;      // tape positions of the last P written samples
  std::vector<float> tape;             // the tape, T slots (power of two)
  std::vector<double> tape_pos;        // tape position of each tape slot, in samples at normal speed
  double fs = 0.0;                     // sample rate in Hz
  double speed = 1.0;
  double amount = 0.0;
  double hiss = 0.0;
  std::uint64_t seed = 0;
  double gain = 0.0;  // output gain calibrated at 1 kHz through the head response and saturation
  std::size_t half = 0;       // g = ceil(1 ms in samples)
  std::size_t ring_mask = 0;  // P - 1
  std::size_t tape_mask = 0;  // T - 1
  std::array<double, 4> head_delay{};       // head delays in samples at normal speed
  std::array<std::size_t, 4> head_index{};  // read slots of the heads
  double kernel_speed = 1.0;                // speed the kernel was computed for
  std::array<double, 2> wow_phase{};        // radians in [0, 2pi)
  std::array<double, 2> flutter_phase{};
  std::array<double, 2> wow_noise{};  // smoothed random values driving the oscillator frequencies
  std::array<double, 2> flutter_noise{};
  double mod_now = 0.0;
  double mod_prev = 0.0;
  double mod_coef = 0.0;  // one-pole smoothing of the modulation noise per update
  std::uint64_t mod_state = 0;
  std::uint64_t hiss_state = 0;
  double hiss_amp = 0.0;
  std::uint32_t mod_interval = 1;  // samples between modulation updates

  static TapeDelay create(double sample_rate, const TapeSettings& settings);

  void reset() noexcept;
  void set_amount(double x) noexcept;
  void set_speed(double x) noexcept;
  // Fills `kernel` for tape speed factor x and calibrates `gain` at 1 kHz.
  void head_response(double x) noexcept;
  // Advances the wow and flutter oscillators by one update interval; returns the modulation in [-1, 1].
  double modulation() noexcept;
};

}  // namespace solver
