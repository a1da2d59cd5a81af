// A value that walks to a new target in equal steps, one per host sample.
//
// 1. prepare(rate, ms) fixes the walk length: round(rate * ms / 1000) samples.
// 2. set_target(v) starts a walk from the current value (or jumps before the first target).
// 3. value_at(i) reads the value of sample i of the coming block; advance(n) moves the walk on
//    so that the current value is that of the block's last sample.
#pragma once

#include <cmath>
#include <cstdint>

namespace pfw {

class LinearSmoother {
 public:
  // Walk length for a sample rate and a smoothing time in milliseconds; 0 ms or a rate that is
  // not a finite positive number gives jumps.
  static std::uint32_t steps_for(double sample_rate, double ms) noexcept {
    const double n = std::round(sample_rate * ms / 1000.0);  // halves away from zero
    if (!std::isfinite(n) || n <= 0.0) return 0;
    return n > 4.0e9 ? 4000000000u : static_cast<std::uint32_t>(n);
  }

  void prepare(double sample_rate, double ms) noexcept { steps_ = steps_for(sample_rate, ms); }
  std::uint32_t steps() const noexcept { return steps_; }

  // Jump to v at once (reset, first use).
  void snap(double v) noexcept {
    current_ = v;
    target_ = v;
    step_ = 0.0;
    remaining_ = 0;
    primed_ = true;
  }

  void set_target(double v) noexcept {
    if (!primed_ || steps_ == 0) {
      snap(v);
      return;
    }
    if (v == target_) return;
    target_ = v;
    remaining_ = steps_;
    step_ = (target_ - current_) / static_cast<double>(steps_);
  }

  double target() const noexcept { return target_; }
  double current() const noexcept { return current_; }
  bool is_smoothing() const noexcept { return remaining_ > 0; }

  // The value of sample i of the coming samples: value_at(0) is one step on from the current
  // value, and the walk arrives at sample N - 1.
  double value_at(std::uint32_t i) const noexcept {
    if (i + 1 >= remaining_) return target_;
    return current_ + step_ * static_cast<double>(i + 1);
  }

  // The value for the next sample, moving the walk on by one.
  double next() noexcept {
    advance(1);
    return current_;
  }

  void advance(std::uint32_t n) noexcept {
    if (n >= remaining_) {
      current_ = target_;
      remaining_ = 0;
      return;
    }
    remaining_ -= n;
    current_ = target_ - step_ * static_cast<double>(remaining_);
  }

 private:
  double current_ = 0.0;
  double target_ = 0.0;
  double step_ = 0.0;
  std::uint32_t remaining_ = 0;
  std::uint32_t steps_ = 0;
  bool primed_ = false;
};

}  // namespace pfw
