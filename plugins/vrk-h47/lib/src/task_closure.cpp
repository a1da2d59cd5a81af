/*
 * Runs background tasks and answers over the model channel. run_background_task dispatches on the
 * task's variant: a build task builds a stereo model from a snapshot of the EQ parameters at the
 * task's own rate and factor and answers ModelReady, with a null model if the build failed; a
 * compute task answers ComputeDone or ComputeFailed, each carrying its request; the drop tasks
 * only destroy what they hold on this thread. Each answer gets one send attempt, and an
 * undelivered answer is destroyed within that call.
 */
#include "vrk-h47-plugin/task_closure.hpp"

#include <type_traits>
#include <utility>

#include "vrk-h47-plugin/engine_snapshot.hpp"

namespace vrk_h47 {
namespace {

// One attempt; a message that is not delivered is freed here with everything it carries.
void send(const ModelSender& tx, ModelMessage&& message) {
  ModelSender sender = tx;
  if (sender.try_send(std::move(message)) != pfw::SendResult::Sent) {
    ModelMessage dropped = std::move(message);
  }
}

}  // namespace

std::expected<std::unique_ptr<StereoModel>, std::string> build_model_boxed(double host_rate,
                                                                          std::uint8_t factor,
                                                                          const EngineParams& params,
                                                                          bool offline) {
  auto built = StereoModel::build(host_rate, factor, params);
  if (!built) return std::unexpected(std::move(built.error()));
  auto boxed = std::make_unique<StereoModel>(std::move(*built));
  // Every channel receives the offline flag after building; the worker's build path always passes
  // false.
  for (ChannelModel& ch : boxed->channels) ch.offline = offline;
  return boxed;
}

void run_background_task(const TaskExecutorClosure& closure, BackgroundTask&& task) {
  std::visit(
      [&](auto&& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, BuildModelTask>) {
          auto built = build_model_boxed(t.host_rate, t.factor, engine_snapshot(closure.params->eq), false);
          // The build's error text is dropped. A null model in ModelReady is how failure is
          // reported, and the message still carries the rate and factor that were asked for.
          std::unique_ptr<StereoModel> model = built ? std::move(*built) : nullptr;
          send(closure.model_tx, ModelMessage{ModelReady{t.host_rate, t.factor, std::move(model)}});
        } else if constexpr (std::is_same_v<T, ComputeTask>) {
          ModalResult result = closure.modal->compute(t.request);
          if (result) {
            send(closure.model_tx, ModelMessage{ComputeDone{std::move(*result), t.request}});
          } else {
            send(closure.model_tx, ModelMessage{ComputeFailed{t.request}});
          }
        } else {
          // DropModelTask, DropResultTask: the object is freed with the task, here.
          T dropped = std::move(t);
        }
      },
      std::move(task.kind));
}

void run_background_task_once(TaskExecutorClosure&& closure, BackgroundTask&& task) {
  // Taking the closure by move into a local ends its life when this call returns.
  TaskExecutorClosure owned = std::move(closure);
  run_background_task(owned, std::move(task));
}

void TaskExecutorClosure::operator()(BackgroundTask&& task) const { run_background_task(*this, std::move(task)); }

}  // namespace vrk_h47
