#include "morva/row_store/lifecycle.h"

namespace morva::row_store::lifecycle {

RowStoreError closing_error() { return RowStoreError(RowStoreError::Kind::QueryRejected, "row store is closing"); }

QueryPermit::~QueryPermit() {
  if (owner_) owner_->release();
}

Result<QueryPermit> QueryLifecycle::begin() {
  if (closing_.load()) return support::fail(closing_error());
  active_.fetch_add(1);
  // A shutdown that started between the check and the count: either it
  // waits for this query or the query is refused.
  if (closing_.load()) {
    release();
    return support::fail(closing_error());
  }
  return QueryPermit(this);
}

void QueryLifecycle::release() {
  if (active_.fetch_sub(1) == 1) {
    // Taking the mutex orders the wake-up after a waiter's count check.
    std::lock_guard lock(idle_mu_);
    idle_.notify_all();
  }
}

bool QueryLifecycle::wait_idle_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(idle_mu_);
  return idle_.wait_for(lock, limit, [this] { return active_.load() == 0; });
}

}  // namespace morva::row_store::lifecycle
