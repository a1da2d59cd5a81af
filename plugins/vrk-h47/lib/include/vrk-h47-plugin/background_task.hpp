// What crosses between the audio thread and the plug-in's "bg-worker" thread.
//
// BackgroundTask (audio thread -> worker): build a whole model, compute a side's modal
// model, or free a model the audio thread no longer wants. ModelMessage (worker -> audio
// thread, over the model channel of 64): a ready model (or none when the build failed), a
// failed modal computation, a computed modal model. Every object changes hands only inside
// a task or a message, so it belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>

#include "pfw/channel.hpp"
#include "solver/modal/modal_model.hpp"
#include "vrk_h47/model_settings.hpp"
#include "vrk_h47/stereo_model.hpp"

namespace vrk_h47 {

// Capacity of the channel that carries the worker's answers.
inline constexpr std::size_t kModelChannelCapacity = 64;

struct BuildModelTask {
  double host_rate = 0.0;
  std::uint8_t factor = 1;  // 1, 2 or 4
};
struct ComputeTask {
  ModalRequest request;
};
struct DropModelTask {
  std::unique_ptr<StereoModel> model;
};
struct DropResultTask {
  solver::ModalModel model;
};

struct BackgroundTask {
  using Kind = std::variant<BuildModelTask, ComputeTask, DropModelTask, DropResultTask>;
  Kind kind;

  explicit BackgroundTask(Kind k) noexcept;
  // Moves out of line, as for ModelMessage below.
  BackgroundTask(BackgroundTask&& other) noexcept;
  BackgroundTask& operator=(BackgroundTask&& other) noexcept;
  ~BackgroundTask();
};

struct ModelReady {
  double host_rate = 0.0;
  std::uint8_t factor = 1;
  std::unique_ptr<StereoModel> model;  // none when the build failed
};
struct ComputeFailed {
  ModalRequest request;
};
struct ComputeDone {
  solver::ModalModel model;
  ModalRequest request;
};

struct ModelMessage {
  using Kind = std::variant<ModelReady, ComputeFailed, ComputeDone>;
  Kind kind;

  explicit ModelMessage(Kind k) noexcept;
  // Out of line: g++ 12 otherwise takes the moved-from core inside the channel's optional
  // for uninitialised.
  ModelMessage(ModelMessage&& other) noexcept;
  ModelMessage& operator=(ModelMessage&& other) noexcept;
  ~ModelMessage();
};

using ModelSender = pfw::Sender<ModelMessage>;
using ModelReceiver = pfw::Receiver<ModelMessage>;

}  // namespace vrk_h47
