#include "support/ordered_mutex.h"

#include <gtest/gtest.h>

#include <thread>

namespace support {
namespace {

TEST(OrderedMutex, RanksTakenInOrderPassAndEachThreadKeepsItsOwn) {
  OrderedMutex low(10, "low");
  OrderedMutex high(20, "high");
  {
    std::lock_guard a(low);
    std::lock_guard b(high);
  }
  // Released out of order, then taken again: nothing is left behind.
  low.lock();
  high.lock();
  low.unlock();
  high.unlock();
  std::lock_guard b(high);
  // Another thread holds nothing of this one's.
  std::thread([&] { std::lock_guard a(low); }).join();
}

#ifndef NDEBUG
TEST(OrderedMutexDeathTest, TakingALowerOrEqualRankStopsTheProgram) {
  OrderedMutex low(10, "low");
  OrderedMutex high(20, "high");
  OrderedMutex peer(20, "peer");
  EXPECT_DEATH(
      {
        std::lock_guard b(high);
        std::lock_guard a(low);
      },
      "lock order violated: low \\(rank 10\\) taken while holding high \\(rank 20\\)");
  EXPECT_DEATH(
      {
        std::lock_guard b(high);
        std::lock_guard c(peer);
      },
      "lock order violated: peer");
}
#endif

}  // namespace
}  // namespace support
