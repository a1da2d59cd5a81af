/*
 * Gives the task and message wrappers their constructors, moves and destructors; a move takes over
 * the other's variant, leaving it in a moved-from state, so an owned model has one holder at a
 * time.
 */
#include "vrk-h47-plugin/background_task.hpp"

#include <utility>

namespace vrk_h47 {

BackgroundTask::BackgroundTask(Kind k) noexcept : kind(std::move(k)) {}
BackgroundTask::BackgroundTask(BackgroundTask&& other) noexcept : kind(std::move(other.kind)) {}
BackgroundTask& BackgroundTask::operator=(BackgroundTask&& other) noexcept {
  kind = std::move(other.kind);
  return *this;
}
BackgroundTask::~BackgroundTask() = default;

ModelMessage::ModelMessage(Kind k) noexcept : kind(std::move(k)) {}
ModelMessage::ModelMessage(ModelMessage&& other) noexcept : kind(std::move(other.kind)) {}
ModelMessage& ModelMessage::operator=(ModelMessage&& other) noexcept {
  kind = std::move(other.kind);
  return *this;
}
// Destroying a message frees whatever it still owns on the destroying thread.
ModelMessage::~ModelMessage() = default;

}  // namespace vrk_h47
