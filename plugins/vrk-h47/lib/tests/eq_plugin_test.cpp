// The plug-in object driven as the framework drives it: activation, reset, the process
// callback's model swaps and crossfades, and what happens when the worker's queue is full.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "plugin_harness.hpp"
#include "vrk-h47-plugin/task_closure.hpp"

namespace vrk_h47 {
namespace {

using testing::CaptureSink;
using testing::Harness;
using Buffers = std::vector<std::vector<float>>;

// A finite rate at which the board cannot be built (its modal core does not decay).
constexpr double kUnbuildableRate = 3.0e38;

// The os choice maps to a factor. Values of 0 and below, including int32 min, give 1. A value of 1
// gives 2. Values of 2 and above, up to 99, give 4.
TEST(EqPluginHelpers, OversamplingSettingClampsTheChoice) {
  const std::pair<std::int32_t, std::uint8_t> cases[] = {
      {std::numeric_limits<std::int32_t>::min(), 1}, {-1, 1}, {0, 1}, {1, 2}, {2, 4}, {3, 4}, {99, 4}};
  for (const auto& [os, factor] : cases) EXPECT_EQ(oversampling_setting(os), factor) << os;
}

// The fade length steps with the rate: 1024 below 75 kHz, 2048 from 75 kHz to below 150 kHz, and
// 4096 from 150 kHz up. The weight stays at 1 once the position reaches the length. A zero length
// gives 0 at position 0 and 1 beyond it.
TEST(EqPluginHelpers, FadeLengthAndWeight) {
  const std::pair<double, std::uint32_t> lengths[] = {{44100.0, 1024}, {48000.0, 1024},  {74999.0, 1024},
                                                      {75000.0, 2048}, {96000.0, 2048},  {149999.0, 2048},
                                                      {150000.0, 4096}, {192000.0, 4096}, {1e9, 4096}};
  for (const auto& [rate, len] : lengths) EXPECT_EQ(model_fade_length(rate), len) << rate;
  EXPECT_EQ(model_fade_weight(0, 1024), 0.0f);
  // Smoothstep at t = 1/2 gives 3·0.25 − 2·0.125 = 0.5.
  EXPECT_EQ(model_fade_weight(512, 1024), 0.5f);
  EXPECT_EQ(model_fade_weight(1024, 1024), 1.0f);
  EXPECT_EQ(model_fade_weight(5000, 1024), 1.0f);
  EXPECT_NEAR(model_fade_weight(256, 1024), 0.15625f, 1e-7f);  // 3t² − 2t³ at t = 1/4
  EXPECT_EQ(model_fade_weight(0, 0), 0.0f);
  EXPECT_EQ(model_fade_weight(1, 0), 1.0f);
}

// Zero, negative, infinite and NaN rates fail and leave no model. host_rate stays at its 48 kHz
// default. This harness has no worker.
TEST(EqPluginInit, RefusesRatesThatAreNotFinitePositive) {
  Harness h(false);
  for (double rate : {0.0, -44100.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_FALSE(h.init(rate)) << rate;
    EXPECT_EQ(h.p().model(), nullptr);
    EXPECT_EQ(h.p().host_rate(), 48000.0);
  }
  // A rate too large for a float is infinite by the time it arrives.
  EXPECT_FALSE(h.init(1e39));
  // The smallest positive rates pass the check; the channels are disabled there.
  EXPECT_TRUE(h.init(1e-39));
  ASSERT_NE(h.p().model(), nullptr);
  // Latency is reported as 0 at this rate.
  EXPECT_EQ(h.latency, 0u);
}

// The plug-in is never initialized, so process runs without a model. The buffer comes back bit for
// bit, NaN and infinity included, with status Normal, and the latency slot is reset from 99 to 0.
// memcmp compares 12 bytes, three floats, because NaN compares unequal to itself.
TEST(EqPluginInit, WithoutAModelTheBufferIsUntouched) {
  Harness h;
  Buffers buf{{0.5f, std::nanf(""), -1.0f}, {2.0f, 0.0f, std::numeric_limits<float>::infinity()}};
  const Buffers before = buf;
  h.latency = 99;
  EXPECT_EQ(h.process(buf), pfw::ProcessStatus::Normal);
  EXPECT_EQ(std::memcmp(buf[0].data(), before[0].data(), 12), 0);
  EXPECT_EQ(std::memcmp(buf[1].data(), before[1].data(), 12), 0);
  EXPECT_EQ(h.latency, 0u);
}

// Re-initializing at the same rate and factor keeps the model pointer and its latency. It clears a
// pending rebuild request and any request marker left on the channels. The scratch size follows
// the new max block, going from 512 to 300.
TEST(EqPluginInit, SameRateAndFactorKeepTheModelAndDropWhatWasPending) {
  Harness h;
  ASSERT_TRUE(h.init(48000.0, 512));
  const StereoModel* first = h.p().model();
  const std::uint32_t latency = h.latency;
  EXPECT_GT(latency, 0u);
  EXPECT_EQ(h.p().scratch_size(), 512u);

  // A build for factor 4 finishes while the audio thread does not run.
  h.eq().os.set_plain(2.0);
  Buffers buf(2, std::vector<float>(64, 0.0f));
  h.gate->close();
  h.process(buf);
  EXPECT_TRUE(h.p().rebuild_requested());
  h.gate->open();
  while (h.tasks_run.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A request marker left set.
  h.p().model()->channels[0].requested = ModelSettings{};

  // os 1.0 brings back the first model's factor, so the next init sees the same rate and factor.
  h.eq().os.set_plain(1.0);
  h.latency = 0;
  ASSERT_TRUE(h.init(48000.0, 300));
  EXPECT_EQ(h.p().model(), first);
  EXPECT_EQ(h.latency, latency);
  EXPECT_FALSE(h.p().rebuild_requested());
  EXPECT_FALSE(h.p().model()->channels[0].requested.has_value());
  EXPECT_FALSE(h.p().model()->channels[1].requested.has_value());
  EXPECT_EQ(h.p().scratch_size(), 300u);

  // The factor-4 model was dropped with the channel's content: asking for factor 4 again
  // does not find it waiting.
  h.eq().os.set_plain(2.0);
  // With the gate closed again, the new request cannot be served. The first model stays, nothing
  // is retiring, and the pending factor is 4.
  h.gate->close();
  h.process(buf);
  EXPECT_EQ(h.p().model(), first);
  EXPECT_EQ(h.p().retiring(), nullptr);
  EXPECT_TRUE(h.p().rebuild_requested());
  EXPECT_EQ(h.p().requested_factor(), 4);
}

// A change of process mode only switches each channel's offline flag on the same model. A change
// of os makes init build a new model: factor 4 for os 2.0 and factor 1 for os 0.0. The reported
// latency follows the new model.
TEST(EqPluginInit, ModeChangeKeepsTheModelOversamplingChangeRebuilds) {
  Harness h(false);
  ASSERT_TRUE(h.init(44100.0));
  const StereoModel* first = h.p().model();
  for (const auto& ch : first->channels) EXPECT_FALSE(ch.offline);
  ASSERT_TRUE(h.init(44100.0, 4096, pfw::ProcessMode::Offline));
  EXPECT_EQ(h.p().model(), first);
  EXPECT_TRUE(h.p().offline());
  for (const auto& ch : first->channels) EXPECT_TRUE(ch.offline);
  ASSERT_TRUE(h.init(44100.0, 4096, pfw::ProcessMode::Buffered));
  for (const auto& ch : first->channels) EXPECT_FALSE(ch.offline);

  h.eq().os.set_plain(2.0);
  ASSERT_TRUE(h.init(44100.0));
  ASSERT_NE(h.p().model(), nullptr);
  EXPECT_EQ(h.p().model()->factor, 4);
  h.eq().os.set_plain(0.0);
  ASSERT_TRUE(h.init(44100.0));
  EXPECT_EQ(h.p().model()->factor, 1);
  EXPECT_EQ(h.latency, h.p().model()->latency());
}

TEST(EqPluginInit, FailedBuildKeepsThePreviousModelAndLogsOnce) {
  // Logging at info level goes to a capturing sink that is attached only around the failing init.
  pfw::install_logger(spdlog::level::info);
  auto sink = std::make_shared<CaptureSink>();
  pfw::add_log_sink(sink);
  Harness h(false);
  ASSERT_TRUE(h.init(48000.0, 256));
  const StereoModel* first = h.p().model();
  h.latency = 12345;
  // kUnbuildableRate makes the build fail. The mode is still switched to offline, while the model,
  // latency slot and scratch size keep their earlier values.
  EXPECT_FALSE(h.init(kUnbuildableRate, 512, pfw::ProcessMode::Offline));
  pfw::remove_log_sink(sink);
  EXPECT_EQ(h.p().model(), first);
  EXPECT_EQ(h.latency, 12345u);       // not reported
  EXPECT_EQ(h.p().scratch_size(), 256u);  // left as it was
  EXPECT_TRUE(h.p().offline());
  ASSERT_EQ(sink->records.size(), 1u);
  EXPECT_EQ(sink->records[0].first, "kuv_vrk_h47");
  // Exactly one record is logged, under the "kuv_vrk_h47" logger.
  EXPECT_EQ(sink->records[0].second, "VRK-H47: model sa nepostavil");

  // The old model still plays.
  Buffers buf(2, std::vector<float>(256));
  h.fill_sine(buf);
  h.process(buf);
  for (float x : buf[0]) EXPECT_TRUE(std::isfinite(x));
}

TEST(EqPluginProcess, RealTimeOversamplingChangeCrossfadesWhenTheModelArrives) {
  Harness h;
  ASSERT_TRUE(h.init(48000.0, 256));
  const StereoModel* old_model = h.p().model();
  const std::uint32_t old_latency = h.latency;
  // With the gate closed, the build queued at the first block cannot run. The old model and its
  // latency stay for all 20 blocks.
  h.gate->close();
  h.eq().os.set_plain(2.0);
  Buffers buf(2, std::vector<float>(256));
  for (int i = 0; i < 20; ++i) {
    h.fill_sine(buf);
    h.process(buf);
    EXPECT_EQ(h.p().model(), old_model);  // plays on until the new one arrives
    EXPECT_EQ(h.latency, old_latency);
    for (float x : buf[0]) ASSERT_TRUE(std::isfinite(x));
  }
  EXPECT_TRUE(h.p().rebuild_requested());
  EXPECT_EQ(h.p().requested_factor(), 4);
  h.gate->open();
  // Keeps feeding blocks until the new model has been swapped in.
  ASSERT_TRUE(h.run_until([&] { return h.p().model() != old_model; }));
  EXPECT_EQ(h.tasks_run.load(), 1);  // one build asked for, whatever the number of calls
  EXPECT_EQ(h.p().model()->factor, 4);
  ASSERT_NE(h.p().retiring(), nullptr);
  // 1024 is model_fade_length at 48 kHz.
  EXPECT_EQ(h.p().fade_len(), 1024u);
  EXPECT_EQ(h.p().fade_pos(), 256u);  // the block of the swap was the first of the fade
  EXPECT_EQ(h.latency, h.p().model()->latency());
  EXPECT_FALSE(h.p().rebuild_requested());
  for (int i = 0; i < 3; ++i) {
    h.fill_sine(buf);
    h.process(buf);
  }
  // 256 + 3·256 = 1024, so the fade is complete.
  EXPECT_EQ(h.p().fade_pos(), 1024u);
  ASSERT_NE(h.p().retiring(), nullptr);  // handed to the worker at the start of the next call
  h.process(buf);
  // The next call hands the retiring model to the worker and clears the pointer.
  EXPECT_EQ(h.p().retiring(), nullptr);
}

// os asks for factor 4 and then returns to the current factor before the worker runs. The finished
// factor-4 build is then discarded, the old model stays and nothing is retiring.
TEST(EqPluginProcess, AModelForAFactorNoLongerWantedIsDropped) {
  Harness h;
  ASSERT_TRUE(h.init(48000.0, 256));
  const StereoModel* old_model = h.p().model();
  Buffers buf(2, std::vector<float>(256));
  h.gate->close();
  h.eq().os.set_plain(2.0);
  h.process(buf);
  h.eq().os.set_plain(1.0);
  h.process(buf);
  EXPECT_TRUE(h.p().rebuild_requested());
  h.gate->open();
  ASSERT_TRUE(h.run_until([&] { return !h.p().rebuild_requested(); }));
  EXPECT_EQ(h.p().model(), old_model);
  EXPECT_EQ(h.p().retiring(), nullptr);
}

// In offline mode the os change is built inside the process call, and the swap and crossfade start
// in that same block. At 96 kHz the fade is 2048 long, and the first 512 samples already count.
// reset() jumps the position to the end, and the next call releases the old model. The test runs
// with both one and two channels.
TEST(EqPluginProcess, OfflineChangeBuildsInTheCallAndResetEndsTheCrossfade) {
  for (std::size_t channels : {1u, 2u}) {
    Harness h;
    ASSERT_TRUE(h.init(96000.0, 512, pfw::ProcessMode::Offline));
    const StereoModel* old_model = h.p().model();
    h.eq().os.set_plain(0.0);
    Buffers buf(channels, std::vector<float>(512));
    h.fill_sine(buf);
    h.process(buf);
    ASSERT_NE(h.p().model(), old_model);
    EXPECT_EQ(h.p().model()->factor, 1);
    EXPECT_EQ(h.p().retiring(), old_model);
    EXPECT_EQ(h.p().fade_len(), 2048u);
    EXPECT_EQ(h.p().fade_pos(), 512u);
    EXPECT_EQ(h.latency, h.p().model()->latency());
    for (float x : buf[0]) EXPECT_TRUE(std::isfinite(x));
    h.p().reset();
    EXPECT_EQ(h.p().fade_pos(), 2048u);
    h.process(buf);
    EXPECT_EQ(h.p().retiring(), nullptr);
  }
}

// Each run starts from reset(), so both runs begin from the same state. The bad samples sit at 10,
// 47, 84 and 121, alternating channels 0 and 1. The outputs must match exactly.
TEST(EqPluginProcess, NonFiniteSamplesAreTakenAsZero) {
  Harness h;
  ASSERT_TRUE(h.init(48000.0, 256));
  Buffers warm(2, std::vector<float>(256));
  h.fill_sine(warm);
  Buffers dirty(2, std::vector<float>(256));
  h.fill_sine(dirty);
  Buffers clean = dirty;
  const float bad[] = {std::nanf(""), -std::nanf(""), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (std::size_t i = 0; i < 4; ++i) {
    dirty[i % 2][10 + 37 * i] = bad[i];
    clean[i % 2][10 + 37 * i] = 0.0f;
  }
  h.p().reset();
  h.process(dirty);
  h.p().reset();
  h.process(clean);
  EXPECT_EQ(dirty, clean);
  for (float x : dirty[1]) EXPECT_TRUE(std::isfinite(x));
}

TEST(EqPluginProcess, NegativeZeroInputEndsInDigitalSilence) {
#ifndef NDEBUG
  GTEST_SKIP() << "2.2 s of audio: optimised builds only (the soak covers silent blocks everywhere)";
#endif
  Harness h;
  ASSERT_TRUE(h.init(48000.0, 480));
  Buffers buf(2, std::vector<float>(480));
  h.fill_sine(buf);
  h.process(buf);
  // 2.2 s of −0.0: more than two seconds of silent input, then the 100 ms fade.
  for (int i = 0; i < 220; ++i) {
    for (auto& c : buf) std::fill(c.begin(), c.end(), -0.0f);
    h.process(buf);
  }
  // -0.0 compares equal to 0.0, so this accepts zero of either sign.
  for (const auto& c : buf)
    for (float x : c) ASSERT_EQ(x, 0.0f);
}

}  // namespace
}  // namespace vrk_h47
