// A bounded multi-producer channel: senders (copyable) and one receiver share a lock-free queue
// of fixed capacity. Sending is one attempt that never waits; it fails when the queue is full
// or the receiver is gone, and then the value stays with the sender, who frees it.
//
//   auto [tx, rx] = pfw::make_channel<Message>(64);
//   if (tx.try_send(std::move(msg)) != pfw::SendResult::Sent) { /* msg still owned here */ }
//   while (auto m = rx.try_recv()) { ... }
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "pfw/bounded_queue.hpp"

namespace pfw {

enum class SendResult { Sent, Full, Disconnected };

namespace detail {
template <class T>
struct ChannelCore {
  explicit ChannelCore(std::size_t capacity) : queue(capacity) {}
  BoundedQueue<T> queue;
  std::atomic<bool> receiver_alive{true};
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}

  // Moves the value in only when it is sent.
  SendResult try_send(T&& value) {
    if (!core_ || !core_->receiver_alive.load(std::memory_order_acquire)) {
      return SendResult::Disconnected;
    }
    return core_->queue.try_push(value) ? SendResult::Sent : SendResult::Full;
  }

 private:
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    core_ = std::move(other.core_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  std::optional<T> try_recv() { return core_ ? core_->queue.try_pop() : std::nullopt; }

 private:
  void close() {
    if (core_) core_->receiver_alive.store(false, std::memory_order_release);
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto core = std::make_shared<detail::ChannelCore<T>>(capacity);
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace pfw
