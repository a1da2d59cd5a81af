// Per-sample noise samples of the noisy elements and their random generator.
#pragma once

#include <cstdint>

#include "solver/mna/mna_system.hpp"

namespace solver {

// One draw of the noise generator: advances `state` by Marsaglia's xorshift64
// (shifts 13, 7, 17) and returns a uniform value on [−√3, √3) of unit variance.
// A zero state stays zero and every draw from it is −√3.
double noise_draw(std::uint64_t& state) noexcept;

// Writes the present noise sample of every noisy element of `sys`, drawing from
// `state` in element order. `fs` is the bandwidth the densities are taken over
// (half the sample rate) and `level` scales every sample.
void update_noise_sources(MnaSystem& sys, std::uint64_t& state, double fs, double level) noexcept;

// Silences every noise source of `sys` at once, for an engine whose noise is switched off and
// that no longer updates its sources: every present sample becomes 0 and the sections of each
// 1/f source are cleared. `state` is a copy; `fs` as for update_noise_sources.
void silence_noise_sources(MnaSystem& sys, std::uint64_t state, double fs) noexcept;

}  // namespace solver
