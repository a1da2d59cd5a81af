#include "vrk-h47-plugin/plugin_task_sinks.hpp"

#include <utility>

namespace vrk_h47 {

void ModalRequestSink::request(const ModalRequest& request) noexcept {
  BackgroundTask task{ComputeTask{request}};
  if (context_.try_queue(task)) return;
  if (refused_count_ < refused_.size()) refused_[refused_count_++] = request;
}

void TaskForwarder::retire(solver::ModalModel&& model) noexcept {
  BackgroundTask task{DropResultTask{std::move(model)}};
  context_.try_queue(task);  // refused: the task and its model are freed here
}

}  // namespace vrk_h47
