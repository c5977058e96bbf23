#include "sevo/kv_store/block_cache.h"

#include <optional>

#include "sevo/kv_store/sstable.h"

namespace sevo {

size_t BlockCache::weigh(const Block& b) {
  size_t n = b.data().size();
  return n == 0 ? 1 : n;
}

support::Result<BlockCache::BlockPtr, SevoError> BlockCache::get_or_load(size_t index, const Loader& load) {
  std::unique_lock lock(mu_);
  for (;;) {
    auto it = map_.find(index);
    if (it != map_.end()) {
      lru_.splice(lru_.begin(), lru_, it->second.lru);
      return it->second.block;
    }
    if (!loading_.count(index)) break;
    loaded_.wait(lock);
  }
  loading_.insert(index);
  lock.unlock();
  std::optional<support::Result<BlockPtr, SevoError>> loaded;
  try {
    loaded.emplace(load());
  } catch (...) {
    // Let the waiters try for themselves rather than wait forever.
    lock.lock();
    loading_.erase(index);
    lock.unlock();
    loaded_.notify_all();
    throw;
  }
  auto result = std::move(*loaded);
  lock.lock();
  loading_.erase(index);
  if (result) {
    lru_.push_front(index);
    size_t w = weigh(**result);
    map_.emplace(index, Entry{*result, w, lru_.begin()});
    total_ += w;
    evict_locked();
  }
  lock.unlock();
  loaded_.notify_all();
  return result;
}

void BlockCache::evict_locked() {
  while (total_ > kCapacity && !lru_.empty()) {
    size_t victim = lru_.back();
    lru_.pop_back();
    auto it = map_.find(victim);
    total_ -= it->second.weight;
    map_.erase(it);
  }
}

size_t BlockCache::weight() const {
  std::lock_guard lock(mu_);
  return total_;
}

size_t BlockCache::entries() const {
  std::lock_guard lock(mu_);
  return map_.size();
}

}  // namespace sevo
