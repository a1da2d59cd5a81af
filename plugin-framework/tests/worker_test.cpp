/*
 * Checks Worker: tasks run in queue order on one extra thread named "bg-worker", and that thread
 * ends when the worker is destroyed. A full queue refuses at once and leaves the task with the
 * caller, and a task that throws does not stop later ones. Thread names are read from /proc, so
 * these tests need Linux.
 */
#include "pfw/worker.hpp"

#include <pthread.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pfw {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> thread_names() {
  std::vector<std::string> out;
  // Each entry under /proc/self/task is a thread, and its comm file holds the thread's name.
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(e.path() / "comm");
    std::string name;
    std::getline(comm, name);
    out.push_back(name);
  }
  return out;
}

int count_named(const std::string& name) {
  int n = 0;
  for (const auto& t : thread_names()) n += t == name ? 1 : 0;
  return n;
}

TEST(Worker, RunsTasksInOrderOnAThreadNamedBgWorker) {
  // Threads left by other tests are counted first, so only the change is checked.
  const int before = count_named("bg-worker");
  std::mutex m;
  std::vector<int> order;
  std::string name;
  std::promise<void> done;
  {
    Worker<int> w([&](int&& v) {
      char buf[32] = {};
      pthread_getname_np(pthread_self(), buf, sizeof buf);
      std::lock_guard lock(m);
      name = buf;
      order.push_back(v);
      // The last of the 100 tasks signals completion.
      if (v == 99) done.set_value();
    });
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(w.try_queue(int{i}));
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    // Exactly one thread named "bg-worker" exists while the worker lives.
    EXPECT_EQ(count_named("bg-worker"), before + 1);
  }
  // The thread has ended with the worker.
  EXPECT_EQ(count_named("bg-worker"), before);
  EXPECT_EQ(name, "bg-worker");
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(Worker, AFullQueueRefusesAtOnceAndLeavesTheTaskWithTheCaller) {
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::promise<void> started;
  // Only the worker thread reads or writes this flag.
  bool first = true;
  Worker<std::unique_ptr<int>> w([&](std::unique_ptr<int>&&) {
    if (first) {
      first = false;
      started.set_value();
      // The first task blocks here, so every later task stays in the queue.
      gate.wait();
    }
  });
  ASSERT_TRUE(w.try_queue(std::make_unique<int>(0)));
  started.get_future().wait();  // the worker is busy; the queue is empty
  // Exactly kWorkerQueueCapacity tasks fit behind the blocked one.
  for (std::size_t i = 0; i < kWorkerQueueCapacity; ++i) {
    ASSERT_TRUE(w.try_queue(std::make_unique<int>(1)));
  }
  auto refused = std::make_unique<int>(7);
  const auto t0 = std::chrono::steady_clock::now();
  // The task is passed as an lvalue, and on refusal the unique_ptr must still own its value.
  EXPECT_FALSE(w.try_queue(refused));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);  // a sanity bound, not a timing check
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(*refused, 7);
  // This unblocks the first task before the worker is destroyed.
  release.set_value();
  // Destroying with 4096 queued tasks ends the thread and frees them (checked by ASan).
}

TEST(Worker, ATaskThatThrowsIsLoggedAndTheWorkerGoesOn) {
  std::promise<void> done;
  Worker<int> w([&](int&& v) {
    // The first task throws, and the second must still run and set the promise.
    if (v == 0) throw std::runtime_error("boom");
    done.set_value();
  });
  // The return values are ignored; the test waits only for the second task.
  w.try_queue(0);
  w.try_queue(1);
  EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace pfw
