// The process callback heard and seen from outside: the whole-model crossfade against the two
// models run alone, which finished models are taken and which dropped, a failed modal
// computation, the retiring model's place beside the live one, and the host's reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "plugin_harness.hpp"
#include "vrk-h47-plugin/engine_snapshot.hpp"
#include "vrk-h47-plugin/task_closure.hpp"

namespace vrk_h47 {
namespace {

using testing::Harness;
using Buffers = std::vector<std::vector<float>>;

// Band 16 of 29 sits at 1 kHz, the frequency of the harness's sine.
constexpr std::size_t kBand1k = 15;

// Levels held where the framework's smoothers rest (no level change under way).
class RestingLevels final : public LevelSmoothers {
 public:
  explicit RestingLevels(EqParams& eq)
      : value_{static_cast<float>(eq.left.level.smoother().current()),
               static_cast<float>(eq.right.level.smoother().current())} {}
  float next(Side s) noexcept override { return value_[static_cast<std::size_t>(s)]; }
  float current(Side s) const noexcept override { return value_[static_cast<std::size_t>(s)]; }

 private:
  float value_[2];
};

// Runs a model alone on a copy of the buffers, as the only model of the instance would.
Buffers run_alone(StereoModel& model, EqParams& eq, const Buffers& input) {
  Buffers out = input;
  std::vector<std::span<float>> spans;
  for (auto& c : out) spans.emplace_back(c);
  RestingLevels levels(eq);
  ClipIndicators clip;
  model.process_block(engine_snapshot(eq), levels, spans, clip, true);
  return out;
}

// Two different tones on the two channels, so that a mix-up of channels shows too.
void fill_tones(Buffers& buf, std::uint64_t& phase, double rate) {
  for (std::size_t i = 0; i < buf[0].size(); ++i, ++phase) {
    const double t = static_cast<double>(phase) / rate;
    for (std::size_t c = 0; c < buf.size(); ++c)
      buf[c][i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * (1000.0 + 700.0 * static_cast<double>(c)) * t));
  }
}

float rms(const std::vector<float>& x) {
  double s = 0.0;
  for (float v : x) s += static_cast<double>(v) * v;
  return static_cast<float>(std::sqrt(s / static_cast<double>(x.size())));
}

// The smoothstep weight of the new model at a crossfade position, written out here.
float smoothstep(std::uint32_t pos, std::uint32_t len) {
  const float t = std::min(static_cast<float>(pos) / static_cast<float>(len), 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// A whole-model swap moves from what the old model alone plays to what the new model alone
// plays, sample by sample along the smoothstep, and stays with the new one after the fade
// (no jump when the old model is let go). The two models differ in oversampling, so in
// latency and resampling: their outputs differ audibly.
TEST(ProcessCrossfade, MovesFromTheOldModelToTheNewAlongTheSmoothstep) {
  struct Case {
    double rate;
    double from_os, to_os;
    std::size_t channels;
    std::uint32_t block;
    std::uint32_t fade_len;
  };
  const Case cases[] = {
      {48000.0, 1.0, 2.0, 2, 256, 1024},  // factor 2 -> 4
      {96000.0, 2.0, 0.0, 1, 512, 2048},  // factor 4 -> 1, mono
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rate);
    Harness h(false);
    h.eq().os.set_plain(k.from_os);
    ASSERT_TRUE(h.init(k.rate, k.block, pfw::ProcessMode::Offline));
    Buffers buf(k.channels, std::vector<float>(k.block));
    std::uint64_t phase = 0;
    for (int i = 0; i < 3; ++i) {
      fill_tones(buf, phase, k.rate);
      h.process(buf);
    }

    // The old model as it stands, and the new one as the swap builds it.
    StereoModel old_alone = *h.p().model();
    h.eq().os.set_plain(k.to_os);
    auto new_alone = build_model_boxed(k.rate, oversampling_setting(static_cast<std::int32_t>(k.to_os)),
                                       engine_snapshot(h.eq()), true);
    ASSERT_TRUE(new_alone);

    float largest_difference = 0.0f;
    const std::uint32_t blocks = k.fade_len / k.block + 2;
    for (std::uint32_t b = 0; b < blocks; ++b) {
      fill_tones(buf, phase, k.rate);
      const Buffers old_out = run_alone(old_alone, h.eq(), buf);
      const Buffers new_out = run_alone(**new_alone, h.eq(), buf);
      h.process(buf);
      if (b == 0) {
        ASSERT_NE(h.p().retiring(), nullptr);
        ASSERT_EQ(h.p().fade_len(), k.fade_len);
      }
      for (std::size_t c = 0; c < k.channels; ++c) {
        for (std::uint32_t i = 0; i < k.block; ++i) {
          const std::uint32_t pos = b * k.block + i;
          const float w = smoothstep(pos, k.fade_len);
          const float old_x = old_out[c][i];
          const float new_x = new_out[c][i];
          largest_difference = std::max(largest_difference, std::fabs(new_x - old_x));
          ASSERT_NEAR(buf[c][i], old_x + (new_x - old_x) * w, 1e-6f)
              << "channel " << c << ", position " << pos << " of " << k.fade_len;
        }
      }
    }
    EXPECT_EQ(h.p().retiring(), nullptr);
    EXPECT_GT(largest_difference, 0.05f);  // the two models are told apart by ear
  }
}

// A model built for the host rate of an earlier activation arrives after the host re-activated
// at another rate: it is dropped, and a build for the new rate is asked for.
TEST(ProcessModelReady, AModelForAnEarlierHostRateIsDropped) {
  Harness h;
  ASSERT_TRUE(h.init(48000.0, 256));
  Buffers buf(2, std::vector<float>(256));
  h.gate->close();
  h.eq().os.set_plain(2.0);
  h.process(buf);  // a build for (48000 Hz, factor 4), held at the gate
  ASSERT_TRUE(h.p().rebuild_requested());

  h.eq().os.set_plain(1.0);
  ASSERT_TRUE(h.init(96000.0, 256));
  const StereoModel* current = h.p().model();
  ASSERT_EQ(current->factor, 2);
  h.eq().os.set_plain(2.0);  // factor 4 wanted again, now at 96000 Hz

  h.gate->open();
  while (h.tasks_run.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  h.gate->close();
  h.process(buf);  // the 48000 Hz model is in the channel now
  EXPECT_EQ(h.p().model(), current);
  EXPECT_EQ(h.p().retiring(), nullptr);
  EXPECT_EQ(h.p().model()->host_rate, 96000.0);
  EXPECT_EQ(h.latency, current->latency());
  EXPECT_TRUE(h.p().rebuild_requested());
  EXPECT_EQ(h.p().requested_factor(), 4);
}

// Builds for factors 4, 1 and 4 are all under way when they finish (the "os" control went
// 1 -> 2 -> 0 -> 2): the first is installed, the second is not wanted, and the third has the
// factor of the model that now runs, so it is dropped instead of swapping again.
TEST(ProcessModelReady, AModelWithTheRunningFactorIsDropped) {
  Harness h;
  ASSERT_TRUE(h.init(48000.0, 256));
  const StereoModel* original = h.p().model();
  Buffers buf(2, std::vector<float>(256));
  h.gate->close();
  for (double os : {2.0, 0.0, 2.0}) {
    h.eq().os.set_plain(os);
    h.process(buf);
  }
  h.gate->open();
  while (h.tasks_run.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  h.gate->close();
  h.fill_sine(buf);
  h.process(buf);  // all three answers in one call
  ASSERT_NE(h.p().model(), original);
  EXPECT_EQ(h.p().model()->factor, 4);
  EXPECT_EQ(h.p().retiring(), original);  // one swap, from the model that ran
  EXPECT_EQ(h.p().fade_pos(), 256u);
  EXPECT_FALSE(h.p().rebuild_requested());
}

// A worker whose next modal computation fails, answering as a failed computation does.
struct FailingWorker {
  Harness h{false};
  std::atomic<bool> fail_next{false};

  FailingWorker() {
    auto run = h.plugin->background_executor();
    ModelSender tx = run.target<TaskExecutorClosure>()->model_tx;
    h.worker = std::make_unique<pfw::Worker<BackgroundTask>>([this, run, tx](BackgroundTask&& t) {
      const auto* compute = std::get_if<ComputeTask>(&t.kind);
      if (compute != nullptr && fail_next.exchange(false)) {
        ModelSender sender = tx;
        sender.try_send(ModelMessage{ComputeFailed{compute->request}});
      } else {
        run(std::move(t));
      }
      h.tasks_run.fetch_add(1);
    });
  }
  ~FailingWorker() { h.worker.reset(); }
};

// The 1 kHz output level of the left channel after the current settings have settled.
float level_1k(Harness& h) {
  Buffers buf(2, std::vector<float>(480));
  for (int i = 0; i < 10; ++i) {
    h.fill_sine(buf);
    h.process(buf);
  }
  return rms(buf[0]);
}

// A failed computation is remembered, not asked for again, and does not block the side: the
// next band change is computed and heard.
TEST(ProcessModalAnswers, AFailedComputationLeavesTheNextBandChangeAudible) {
  FailingWorker w;
  Harness& h = w.h;
  ASSERT_TRUE(h.init(48000.0, 480));
  const float flat = level_1k(h);
  ASSERT_GT(flat, 0.1f);

  w.fail_next = true;
  h.eq().left.bands[kBand1k].set_plain(12.0);
  ASSERT_TRUE(h.run_until([&] { return h.tasks_run.load() == 1 && !w.fail_next.load(); }, 480, 30.0));
  EXPECT_NEAR(level_1k(h), flat, 0.01f * flat);  // the failed setting is not heard
  EXPECT_EQ(h.tasks_run.load(), 1);              // nor asked for again

  h.eq().left.bands[kBand1k].set_plain(-12.0);
  ASSERT_TRUE(h.run_until([&] { return h.p().model()->channels[0].settings.bands[kBand1k] == -12.0f; }, 480, 30.0));
  EXPECT_LT(level_1k(h), 0.5f * flat);  // the cut is heard
}

// The retiring model plays only into the crossfade: its clips do not reach the editor. The
// old model has no resampler and the new one oversamples 4x, so a burst at the end of the
// block reaches the old board within the block and the new board only in the next one.
TEST(ProcessCrossfade, TheRetiringModelsClipsStayOutOfTheEditor) {
  Harness h(false);
  h.eq().os.set_plain(0.0);
  ASSERT_TRUE(h.init(48000.0, 256, pfw::ProcessMode::Offline));
  Buffers quiet(2, std::vector<float>(256, 0.0f));
  h.process(quiet);
  h.p().clip()->take(0);
  h.p().clip()->take(1);

  Buffers burst = quiet;
  for (auto& c : burst)
    for (std::size_t i = 248; i < 256; ++i) c[i] = (i % 2 == 0) ? 6.0f : -6.0f;
  // Preconditions: alone, the old model clips in this block and the new one does not.
  {
    StereoModel old_alone = *h.p().model();
    auto new_alone = build_model_boxed(48000.0, 4, engine_snapshot(h.eq()), true);
    ASSERT_TRUE(new_alone);
    std::vector<std::span<float>> spans;
    Buffers a = burst, b = burst;
    for (auto& c : a) spans.emplace_back(c);
    RestingLevels levels(h.eq());
    ClipIndicators old_clip, new_clip;
    old_alone.process_block(engine_snapshot(h.eq()), levels, spans, old_clip, true);
    spans.clear();
    for (auto& c : b) spans.emplace_back(c);
    (*new_alone)->process_block(engine_snapshot(h.eq()), levels, spans, new_clip, true);
    ASSERT_EQ(old_clip.take(0), 1.0f);
    ASSERT_EQ(new_clip.take(0), 0.0f);
  }

  h.eq().os.set_plain(2.0);
  h.process(burst);  // swap and crossfade in this call
  ASSERT_NE(h.p().retiring(), nullptr);
  EXPECT_EQ(h.p().clip()->take(0), 0.0f);
  EXPECT_EQ(h.p().clip()->take(1), 0.0f);
}

// The level smoothers walk once per host sample: during a crossfade the live model hears the
// piece's level values sample by sample and the retiring one holds the value the piece began
// with.
TEST(ProcessCrossfade, TheLevelSmootherWalksOncePerSample) {
  Harness h(false);
  ASSERT_TRUE(h.init(48000.0, 256, pfw::ProcessMode::Offline));
  Buffers buf(2, std::vector<float>(256));
  h.fill_sine(buf);
  h.process(buf);
  const double start = h.p().model()->channels[0].last_level;

  h.eq().os.set_plain(2.0);
  h.eq().left.level.set_plain(0.9);
  pfw::LinearSmoother& smoother = h.eq().left.level.smoother();
  smoother.set_target(h.eq().left.level.value());
  ASSERT_TRUE(smoother.is_smoothing());
  // The level pot is checked every 32 samples; the last check of the block is at sample 224.
  const double expected = static_cast<float>(smoother.value_at(224));
  h.fill_sine(buf);
  h.process(buf);
  ASSERT_NE(h.p().retiring(), nullptr);
  EXPECT_EQ(h.p().model()->channels[0].last_level, expected);
  EXPECT_EQ(h.p().retiring()->channels[0].last_level, start);
}

// A host reset lets the link ramp jump to its target: after a reset halfway through a
// LINK -> STEREO move, the right level pot goes straight to the right side's level.
TEST(ProcessReset, TheLinkRampJumpsToItsTarget) {
  Harness h(false);
  h.eq().right.level.set_plain(0.8);
  ASSERT_TRUE(h.init(48000.0, 256));
  Buffers buf(2, std::vector<float>(256));
  h.fill_sine(buf);
  h.process(buf);
  const double g = h.p().model()->channels[0].last_level;
  EXPECT_EQ(h.p().model()->channels[1].last_level, g);  // LINK: the left side's level

  h.eq().mode.set_plain(1.0);  // STEREO: 50 ms to move over
  h.process(buf);
  const double halfway = h.p().model()->channels[1].last_level;
  ASSERT_GT(halfway, g);
  ASSERT_LT(halfway, static_cast<double>(0.8f) - 0.1);

  h.p().reset();
  Buffers one(2, std::vector<float>(1));
  h.process(one);
  EXPECT_EQ(h.p().model()->channels[1].last_level, static_cast<double>(0.8f));
  EXPECT_EQ(h.p().model()->channels[0].last_level, g);
}

}  // namespace
}  // namespace vrk_h47
