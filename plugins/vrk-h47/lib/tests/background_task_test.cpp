// The worker's side: what each task answers over the model channel, a full channel, and a full
// task queue seen from the audio thread (refused tasks are asked for again later).
#include <gtest/gtest.h>

#include <vector>

#include "plugin_harness.hpp"
#include "vrk-h47-plugin/engine_snapshot.hpp"
#include "vrk-h47-plugin/task_closure.hpp"

namespace vrk_h47 {
namespace {

using testing::Harness;
using Buffers = std::vector<std::vector<float>>;

struct ClosureTest : ::testing::Test {
  std::pair<ModelSender, ModelReceiver> channel = pfw::make_channel<ModelMessage>(kModelChannelCapacity);
  TaskExecutorClosure closure{channel.first, std::make_shared<PluginParams>()};

  std::vector<ModelMessage> drain() {
    std::vector<ModelMessage> out;
    while (auto m = channel.second.try_recv()) out.push_back(std::move(*m));
    return out;
  }
  static ModalRequest failing_request() {
    ModalRequest r;
    r.rate = 0.0;  // no network at this rate
    r.settings.bands[3] = 7.0f;
    return r;
  }
};

TEST_F(ClosureTest, AFailedComputationAnswersWithItsRequest) {
  const ModalRequest r = failing_request();
  run_background_task(closure, BackgroundTask{ComputeTask{r}});
  auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  const auto* failed = std::get_if<ComputeFailed>(&got[0].kind);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->request, r);
  EXPECT_TRUE(closure.modal->has_cache());  // the cache was made; the computation failed
}

TEST_F(ClosureTest, AComputationAnswersWithTheModel) {
  ModalRequest r;
  r.rate = 96000.0;
  r.settings.bands[10] = -6.0f;
  run_background_task(closure, BackgroundTask{ComputeTask{r}});
  auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  const auto* done = std::get_if<ComputeDone>(&got[0].kind);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->request, r);
  EXPECT_GT(done->model.n, 0u);
}

TEST_F(ClosureTest, BuildAnswersWithAModelOrWithoutOne) {
  closure.params->eq.os.set_plain(2.0);  // the task's factor counts, not the parameter
  run_background_task(closure, BackgroundTask{BuildModelTask{48000.0, 2}});
  run_background_task(closure, BackgroundTask{BuildModelTask{3.0e38, 2}});
  auto got = drain();
  ASSERT_EQ(got.size(), 2u);
  const auto* ok = std::get_if<ModelReady>(&got[0].kind);
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(ok->model, nullptr);
  EXPECT_EQ(ok->host_rate, 48000.0);
  EXPECT_EQ(ok->factor, 2);
  EXPECT_EQ(ok->model->factor, 2);
  for (const auto& ch : ok->model->channels) EXPECT_FALSE(ch.offline);
  const auto* failed = std::get_if<ModelReady>(&got[1].kind);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->model, nullptr);
  EXPECT_EQ(failed->host_rate, 3.0e38);
}

TEST_F(ClosureTest, DropsAnswerNothing) {
  auto built = build_model_boxed(48000.0, 1, EngineParams{}, false);
  ASSERT_TRUE(built);
  run_background_task(closure, BackgroundTask{DropModelTask{std::move(*built)}});
  run_background_task(closure, BackgroundTask{DropResultTask{}});
  run_background_task_once(TaskExecutorClosure(closure), BackgroundTask{DropModelTask{}});
  EXPECT_TRUE(drain().empty());
}

TEST_F(ClosureTest, AFullChannelKeepsItsContentAndTheAnswerIsFreed) {
  const ModalRequest r = failing_request();
  for (std::size_t i = 0; i < kModelChannelCapacity; ++i) run_background_task(closure, BackgroundTask{ComputeTask{r}});
  run_background_task(closure, BackgroundTask{BuildModelTask{48000.0, 1}});
  auto got = drain();
  ASSERT_EQ(got.size(), kModelChannelCapacity);
  for (const auto& m : got) EXPECT_TRUE(std::holds_alternative<ComputeFailed>(m.kind));
}

TEST_F(ClosureTest, AGoneReceiverFreesTheAnswer) {
  channel.second = ModelReceiver{};
  run_background_task(closure, BackgroundTask{BuildModelTask{48000.0, 1}});
  SUCCEED();  // nothing to see but leaks and crashes (sanitizer builds)
}

// Fills the worker's queue: the gate holds the one task it runs, 4096 more wait.
std::size_t fill_queue(Harness& h) {
  h.gate->close();
  std::size_t queued = h.worker->try_queue(BackgroundTask{DropResultTask{}}) ? 1 : 0;
  while (h.gate->waiting() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  while (h.worker->try_queue(BackgroundTask{DropResultTask{}})) ++queued;
  return queued;
}

TEST(FullQueue, RefusedRequestsAreAskedForAgainLater) {
  Harness h;
  ASSERT_TRUE(h.init(48000.0, 128));
  const StereoModel* old_model = h.p().model();
  EXPECT_EQ(fill_queue(h), pfw::kWorkerQueueCapacity + 1);

  // A band and the oversampling change while nothing can be queued.
  h.eq().os.set_plain(2.0);
  h.eq().left.bands[5].set_plain(9.0);
  Buffers buf(2, std::vector<float>(128));
  for (std::uint32_t i = 0; i < 3 * kRetryCalls; ++i) {
    h.fill_sine(buf);
    EXPECT_EQ(h.process(buf), pfw::ProcessStatus::Normal);
  }
  EXPECT_EQ(h.p().model(), old_model);
  EXPECT_TRUE(h.p().rebuild_requested());

  // Once the worker is free again, both requests go out and are answered.
  h.gate->open();
  const auto wanted = ModelSettings::from_side(engine_snapshot(h.eq()).left);
  ASSERT_TRUE(h.run_until([&] {
    return h.p().model()->factor == 4 && h.p().model()->channels[0].settings == wanted;
  }, 128));
}

// A band change alone while the queue is full: no rebuilt model comes to carry the new band,
// so only asking for the refused request again brings it.
TEST(FullQueue, ARefusedBandRequestIsAskedForAgain) {
  Harness h;
  ASSERT_TRUE(h.init(48000.0, 128));
  const StereoModel* model = h.p().model();
  fill_queue(h);
  h.eq().left.bands[5].set_plain(9.0);
  const auto wanted = ModelSettings::from_side(engine_snapshot(h.eq()).left);
  Buffers buf(2, std::vector<float>(128));
  for (std::uint32_t i = 0; i < 3 * kRetryCalls; ++i) {
    h.fill_sine(buf);
    h.process(buf);
  }
  EXPECT_FALSE(model->channels[0].settings == wanted);

  h.gate->open();
  ASSERT_TRUE(h.run_until([&] { return h.p().model()->channels[0].settings == wanted; }, 128, 20.0));
  EXPECT_EQ(h.p().model(), model);  // the same model: the band came by the request
}

TEST(FullQueue, RefusedDropsFreeTheirModelOnTheCallingThread) {
  Harness h;
  ASSERT_TRUE(h.init(48000.0, 128, pfw::ProcessMode::Offline));
  fill_queue(h);
  Buffers buf(2, std::vector<float>(128));
  h.eq().os.set_plain(2.0);  // offline: built in the call, the old one fades out
  h.process(buf);
  ASSERT_NE(h.p().retiring(), nullptr);
  h.eq().os.set_plain(0.0);  // a second swap drops the retiring model: refused, freed here
  h.process(buf);
  h.p().reset();
  h.process(buf);  // the faded model: refused, freed here
  EXPECT_EQ(h.p().retiring(), nullptr);
  EXPECT_EQ(h.p().model()->factor, 1);
}

}  // namespace
}  // namespace vrk_h47
