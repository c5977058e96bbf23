#pragma once
// Counting of the running read-only queries of one row store: refuses new
// ones once the store is closing and lets the vault lock wait until the
// running ones are gone.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "morva/row_store/error.h"

namespace morva::row_store::lifecycle {

// QueryRejected "row store is closing".
RowStoreError closing_error();

class QueryLifecycle;

// One counted query; released exactly once, when its holder ends.
class QueryPermit {
 public:
  QueryPermit(QueryPermit&& o) noexcept : owner_(o.owner_) { o.owner_ = nullptr; }
  QueryPermit& operator=(QueryPermit&&) = delete;
  QueryPermit(const QueryPermit&) = delete;
  ~QueryPermit();

 private:
  friend class QueryLifecycle;
  explicit QueryPermit(QueryLifecycle* owner) : owner_(owner) {}
  QueryLifecycle* owner_;
};

class QueryLifecycle {
 public:
  Result<QueryPermit> begin();
  bool is_closing() const { return closing_.load(); }
  void start_shutdown() { closing_.store(true); }
  // Only after a vault lock that failed and kept the store open.
  void cancel_shutdown() { closing_.store(false); }
  uint64_t active_queries() const { return active_.load(); }
  // Waits until no query is active, at most `limit`; true when idle.
  bool wait_idle_for(std::chrono::milliseconds limit);

 private:
  friend class QueryPermit;
  void release();
  std::atomic<uint64_t> active_{0};
  std::atomic<bool> closing_{false};
  std::mutex idle_mu_;
  std::condition_variable idle_;
};

}  // namespace morva::row_store::lifecycle
