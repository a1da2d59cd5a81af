/*
 * Tests the bounded channel that make_channel returns as a sender and receiver pair. It checks
 * that exactly the capacity is accepted and received in order, that a refused send leaves the
 * value with the caller, that sending fails once the receiver is gone, that several producer
 * threads lose and repeat nothing, and that values still queued are released when both ends are
 * destroyed.
 */
#include "pfw/channel.hpp"

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace pfw {
namespace {

TEST(Channel, HoldsExactlyItsCapacityAndKeepsRefusedValues) {
  auto [tx, rx] = make_channel<std::unique_ptr<int>>(64);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(tx.try_send(std::make_unique<int>(i)), SendResult::Sent);
  auto extra = std::make_unique<int>(99);
  EXPECT_EQ(tx.try_send(std::move(extra)), SendResult::Full);
  ASSERT_NE(extra, nullptr);  // still the sender's
  EXPECT_EQ(*extra, 99);
  for (int i = 0; i < 64; ++i) {
    auto v = rx.try_recv();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(**v, i);  // in order
  }
  EXPECT_FALSE(rx.try_recv().has_value());
}

TEST(Channel, SendingToAGoneReceiverFails) {
  auto [tx, rx] = make_channel<int>(4);
  // The copy and the original share one channel, so both see the receiver leave.
  Sender<int> copy = tx;
  { Receiver<int> gone = std::move(rx); }
  EXPECT_EQ(copy.try_send(1), SendResult::Disconnected);
  EXPECT_EQ(tx.try_send(1), SendResult::Disconnected);
}

TEST(Channel, ManyProducersLoseAndDuplicateNothing) {
  auto [tx, rx] = make_channel<int>(16);
  constexpr int kPerThread = 20000;
  std::vector<std::thread> producers;
  for (int t = 0; t < 3; ++t) {
    // Each producer sends its own range t*20000+i, retrying while the channel is full, so dividing
    // a value by kPerThread names its sender.
    producers.emplace_back([&tx = tx, t] {
      Sender<int> mine = tx;
      for (int i = 0; i < kPerThread; ++i) {
        while (mine.try_send(t * kPerThread + i) != SendResult::Sent) std::this_thread::yield();
      }
    });
  }
  std::multiset<int> seen;
  std::vector<int> last(3, -1);
  while (seen.size() < 3u * kPerThread) {
    if (auto v = rx.try_recv()) {
      const int t = *v / kPerThread;
      ASSERT_GT(*v, last[t]);  // each producer's values arrive in its order
      last[t] = *v;
      seen.insert(*v);
    }
  }
  for (auto& p : producers) p.join();
  EXPECT_EQ(seen.size(), 3u * kPerThread);
  EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), 3u * kPerThread);
}

TEST(Channel, UndeliveredValuesAreFreedWithTheChannel) {
  auto counter = std::make_shared<int>(0);
  {
    auto [tx, rx] = make_channel<std::shared_ptr<int>>(8);
    tx.try_send(std::shared_ptr<int>(counter));
    tx.try_send(std::shared_ptr<int>(counter));
    // The local pointer plus the two queued copies.
    EXPECT_EQ(counter.use_count(), 3);
  }
  EXPECT_EQ(counter.use_count(), 1);
}

}  // namespace
}  // namespace pfw
