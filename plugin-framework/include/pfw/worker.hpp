// One background thread per plug-in instance, named "bg-worker", that runs queued tasks one at
// a time in the order queued. The task queue holds 4096 tasks; queuing is one attempt that never
// waits or allocates, so the audio thread may queue. The thread ends when the worker is
// destroyed; tasks still queued then are destroyed without running.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <readerwriterqueue/atomicops.h>

#include "pfw/bounded_queue.hpp"
#include "pfw/logger.hpp"

namespace pfw {

inline constexpr std::size_t kWorkerQueueCapacity = 4096;
inline constexpr const char* kWorkerThreadName = "bg-worker";

// Names a thread (at most 15 characters are kept).
void set_thread_name(std::thread::native_handle_type thread, const char* name) noexcept;
void set_current_thread_name(const char* name) noexcept;

template <class Task>
class Worker {
 public:
  using Executor = std::function<void(Task&&)>;

  explicit Worker(Executor executor, std::size_t capacity = kWorkerQueueCapacity)
      : executor_(std::move(executor)), queue_(capacity), thread_([this] { run(); }) {
    // Named from here too, so that the name is there when the constructor returns.
    set_thread_name(thread_.native_handle(), kWorkerThreadName);
  }
  ~Worker() { stop(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // One attempt: true when the task was queued; false (task untouched) when the queue is full or
  // the worker has stopped.
  bool try_queue(Task& task) noexcept {
    if (stopping_.load(std::memory_order_acquire)) return false;
    if (!queue_.try_push(task)) return false;
    wake_.signal();
    return true;
  }
  bool try_queue(Task&& task) noexcept { return try_queue(task); }

  // Ends the thread after the task it runs; idempotent.
  void stop() noexcept {
    if (!thread_.joinable()) return;
    stopping_.store(true, std::memory_order_release);
    wake_.signal();
    thread_.join();
  }

  std::thread::native_handle_type native_handle() { return thread_.native_handle(); }

 private:
  void run() {
    set_current_thread_name(kWorkerThreadName);
    for (;;) {
      wake_.wait();
      if (stopping_.load(std::memory_order_acquire)) return;
      auto task = queue_.try_pop();
      if (!task) continue;
      try {
        executor_(std::move(*task));
      } catch (const std::exception& e) {
        log_panic(e.what());
      } catch (...) {
        log_panic("unknown exception in a background task");
      }
    }
  }

  Executor executor_;
  BoundedQueue<Task> queue_;
  moodycamel::spsc_sema::LightweightSemaphore wake_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;  // last: starts after everything it uses exists
};

}  // namespace pfw
