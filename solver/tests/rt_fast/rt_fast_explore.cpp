/*
 * Builds the hybrid model and a block-engine reference of the same board from the same prewarped
 * parameters, prints both settled DC outputs, then drives copies of each with sines at several
 * levels and frequencies and prints the fundamental and third harmonic at OUT side by side.
 */
#include <cstdio>
#include <vector>
#include "fast_board_fixture.hpp"
#include "sine_measure.hpp"
#include "solver/rt_fast/rt_fast_model.hpp"
using namespace solver; using namespace solver::rt_fast;
int main() {
  const double fs = 96000.0;
  ModelParams p = test::fast_params();
  // Prewarping before both builds gives them identical capacitor overrides.
  prewarp_fast_caps(p, fs);
  auto m = RtFastModel::build(test::fast_circuit(), p, 1.0/fs, 1);
  if (!m) { std::printf("fast: %s\n", m.error().c_str()); return 1; }
  auto ref = BlockEngine::build(test::fast_circuit(), p, test::fast_blocks(), 1.0/fs, 0.5, 1, false);
  if (!ref) { std::printf("ref: %s\n", ref.error().c_str()); return 1; }
  const auto out = *ref->node_index("OUT");
  std::printf("dc fast: out %g st_out %g sum %g  ref: out %g st_out %g sum %g half %g\n", m->engine.x[out], m->stage.out, m->stage.v_sum,
     ref->x[out], ref->node_value("ST_OUT"), ref->node_value("ST_SUM"), ref->node_value("ST_HALF"));
  for (double amp : {0.5, 1.0, 1.7, 3.0}) for (double f : {100.0, 1000.0, 5000.0}) {
    // Each case starts from the built state rather than from the previous case.
    auto a = *m; auto b = ref->clone(); a.reset(); b.reset_to_operating_point();
    // At 96 kHz, 14400 samples settle 0.15 s; 9600 samples (0.1 s) hold whole periods of 100, 1000
    // and 5000 Hz, as harmonics() requires.
    std::vector<double> ya, yb; const int settle = 14400, n = 9600;
    for (int k = 0; k < settle + n; ++k) {
      const double x = amp * std::sin(2*std::numbers::pi*f*k/fs);
      a.step_diff(x); b.step_differential(x);
      if (k >= settle) { ya.push_back(a.engine.x[out]); yb.push_back(b.x[out]); }
    }
    auto ha = test::harmonics(ya, f, fs), hb = test::harmonics(yb, f, fs);
    // A ratio of 0 dB means the hybrid matches the reference.
    std::printf("amp %4.1f f %5.0f  fast h1 %8.4f h3 %8.4f | ref h1 %8.4f h3 %8.4f | d1 %6.3f dB d3 %6.3f dB  fin %d\n", amp, f, ha.h1, ha.h3, hb.h1, hb.h3,
      test::db(ha.h1/hb.h1), test::db(ha.h3/hb.h3), (int)a.is_finite());
  }
}
