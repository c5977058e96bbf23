#pragma once
// Per-table cache of decoded blocks, bounded by the total size of their
// data. Safe for concurrent use; concurrent misses on one block decode it
// once, the other callers wait for that result.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "sevo/common/error.h"
#include "support/result.h"

namespace sevo {

class Block;

class BlockCache {
 public:
  static constexpr size_t kCapacity = 4 * 1024 * 1024;
  using BlockPtr = std::shared_ptr<const Block>;
  using Loader = std::function<support::Result<BlockPtr, SevoError>()>;

  BlockCache() = default;
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;

  // The cached block at `index`, or the result of `load`, which runs once
  // per miss while other callers of the same index wait. Failures are not cached.
  support::Result<BlockPtr, SevoError> get_or_load(size_t index, const Loader& load);
  size_t weight() const;
  size_t entries() const;

 private:
  struct Entry {
    BlockPtr block;
    size_t weight;
    std::list<size_t>::iterator lru;
  };
  static size_t weigh(const Block& b);
  void evict_locked();

  mutable std::mutex mu_;
  std::condition_variable loaded_;
  std::unordered_map<size_t, Entry> map_;
  std::unordered_set<size_t> loading_;
  std::list<size_t> lru_;  // most recent first
  size_t total_ = 0;
};

}  // namespace sevo
