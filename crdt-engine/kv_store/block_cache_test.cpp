#include "sevo/kv_store/block_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sevo/kv_store/sstable.h"

namespace sevo {
namespace {

BlockPtr block_of_size(size_t n) {
  return std::make_shared<const Block>(Block::large(SharedBytes(Bytes(n, 'x')), SharedBytes::copy_of(std::string_view("k"))));
}

TEST(BlockCache, ConcurrentMissesLoadOnce) {
  BlockCache cache;
  std::atomic<int> loads{0};
  auto loader = [&]() -> support::Result<BlockPtr, SevoError> {
    ++loads;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return block_of_size(10);
  };
  std::vector<std::thread> threads;
  std::vector<BlockPtr> got(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] { got[i] = *cache.get_or_load(3, loader); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(loads.load(), 1);
  for (const auto& b : got) EXPECT_EQ(b, got[0]);
}

TEST(BlockCache, FailuresAreNotCachedAndWeightIsBounded) {
  BlockCache cache;
  auto fail = []() -> support::Result<BlockPtr, SevoError> {
    return support::fail(SevoError::decode_error("Invalid bytes"));
  };
  EXPECT_FALSE(cache.get_or_load(0, fail));
  EXPECT_EQ(cache.entries(), 0u);
  EXPECT_TRUE(cache.get_or_load(0, [] { return support::Result<BlockPtr, SevoError>(block_of_size(0)); }));
  EXPECT_EQ(cache.weight(), 1u);  // an empty block still weighs 1

  for (size_t i = 1; i <= 10; ++i) {
    (void)cache.get_or_load(i, [] { return support::Result<BlockPtr, SevoError>(block_of_size(1 << 20)); });
  }
  EXPECT_LE(cache.weight(), BlockCache::kCapacity);
  EXPECT_GE(cache.entries(), 3u);
}

}  // namespace
}  // namespace sevo
