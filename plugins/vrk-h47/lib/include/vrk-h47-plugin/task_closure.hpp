// What the plug-in's "bg-worker" thread runs for every queued task.
//
// The closure holds a sending end of the model channel, the shared parameter set and the
// thread's modal-computation cache (created on the first compute task, kept for the
// thread's life, so consecutive computations at one model rate update one engine in place).
// Every answer is sent with one attempt; an answer that does not fit (64 waiting, or the
// plug-in object gone) is freed here, on the worker.
#pragma once

#include <memory>

#include "vrk-h47-plugin/background_task.hpp"
#include "vrk-h47-plugin/plugin_params.hpp"
#include "vrk_h47/modal_cache.hpp"

namespace vrk_h47 {

struct TaskExecutorClosure {
  ModelSender model_tx;
  std::shared_ptr<PluginParams> params;
  // Shared only so that the closure can be copied into the framework's executor; one thread
  // uses it.
  std::shared_ptr<ModalWorker> modal = std::make_shared<ModalWorker>();

  void operator()(BackgroundTask&& task) const;
};

// Runs one task on the worker thread.
void run_background_task(const TaskExecutorClosure& closure, BackgroundTask&& task);
// Runs one task, then releases the closure (its channel end and parameter reference).
void run_background_task_once(TaskExecutorClosure&& closure, BackgroundTask&& task);

// A whole model for a host rate and factor from the given settings, boxed, with both
// channels' offline flags set as asked. Errors: those of StereoModel::build.
std::expected<std::unique_ptr<StereoModel>, std::string> build_model_boxed(double host_rate,
                                                                          std::uint8_t factor,
                                                                          const EngineParams& params,
                                                                          bool offline);

}  // namespace vrk_h47
