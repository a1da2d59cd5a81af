// Speed of the tape delay's set-up and modulation generator.
#include <benchmark/benchmark.h>

#include "solver/m10/tape_delay.hpp"

namespace {

void BM_TapeModulation(benchmark::State& state) {
  // Fixed seed 1 at 48 kHz, so the modulation sequence timed here is the same on every run.
  solver::TapeDelay t = solver::TapeDelay::create(48000.0, solver::TapeSettings{.seed = 1});
  for (auto _ : state) benchmark::DoNotOptimize(t.modulation());
}
BENCHMARK(BM_TapeModulation);

void BM_TapeHeadResponse(benchmark::State& state) {
  // The sample rate comes from the argument, 48 kHz or 192 kHz.
  solver::TapeDelay t = solver::TapeDelay::create(static_cast<double>(state.range(0)), solver::TapeSettings{});
  double speed = 0.5;
  for (auto _ : state) {
    t.head_response(speed);
    // Speed sweeps from 0.5 upward in steps of 0.01. Once it exceeds 1.9 it goes back to 0.5.
    speed = speed > 1.9 ? 0.5 : speed + 0.01;
    benchmark::DoNotOptimize(t.gain);
  }
}
BENCHMARK(BM_TapeHeadResponse)->Arg(48000)->Arg(192000);

void BM_TapeCreate(benchmark::State& state) {
  for (auto _ : state) {
    // Each iteration builds a whole TapeDelay, so the time includes allocating and filling its
    // tape.
    solver::TapeDelay t = solver::TapeDelay::create(48000.0, solver::TapeSettings{});
    benchmark::DoNotOptimize(t.tape.data());
  }
}
BENCHMARK(BM_TapeCreate);

}  // namespace
