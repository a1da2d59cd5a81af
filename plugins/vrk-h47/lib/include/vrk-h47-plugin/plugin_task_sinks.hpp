// The audio thread's way to the worker: the engine's request and retire sinks, implemented by
// queuing tasks through the framework's process context with one attempt that never waits.
#pragma once

#include <array>
#include <cstddef>

#include "pfw/plugin_object.hpp"
#include "vrk-h47-plugin/background_task.hpp"
#include "vrk_h47/task_sinks.hpp"

namespace vrk_h47 {

using PluginContext = pfw::ProcessContext<BackgroundTask>;

// Queues a request as a compute task. A request the full queue refuses is remembered (at most
// two per call, one per side), so that the plug-in can ask for it again on a later call.
class ModalRequestSink final : public RequestSink {
 public:
  explicit ModalRequestSink(PluginContext& context) noexcept : context_(context) {}
  void request(const ModalRequest& request) noexcept override;

  std::size_t refused_count() const noexcept { return refused_count_; }
  const ModalRequest& refused(std::size_t i) const noexcept { return refused_[i]; }

 private:
  PluginContext& context_;
  std::array<ModalRequest, 2> refused_{};
  std::size_t refused_count_ = 0;
};

// Queues a modal model that is no longer used as a drop task; one the full queue refuses is
// freed here, on the calling thread.
class TaskForwarder final : public RetireSink {
 public:
  explicit TaskForwarder(PluginContext& context) noexcept : context_(context) {}
  void retire(solver::ModalModel&& model) noexcept override;

 private:
  PluginContext& context_;
};

}  // namespace vrk_h47
