// Denormal flush-to-zero (and denormals-are-zero) in the processor's floating-point control
// for a scope; the previous setting comes back at the end.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace pfw {

class FtzGuard {
 public:
#if defined(__x86_64__) || defined(__i386__)
  static constexpr unsigned kFlushToZero = 0x8000;     // MXCSR.FZ
  static constexpr unsigned kDenormalsAreZero = 0x0040;  // MXCSR.DAZ
  FtzGuard() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
  ~FtzGuard() { _mm_setcsr(saved_); }
  static bool flush_to_zero_on() noexcept { return (_mm_getcsr() & kFlushToZero) != 0; }
#else
  FtzGuard() noexcept = default;
  static bool flush_to_zero_on() noexcept { return false; }
#endif
  FtzGuard(const FtzGuard&) = delete;
  FtzGuard& operator=(const FtzGuard&) = delete;

 private:
#if defined(__x86_64__) || defined(__i386__)
  unsigned saved_;
#endif
};

}  // namespace pfw
