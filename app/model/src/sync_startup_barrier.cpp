#include "morva/app/model/sync_startup_barrier.h"

namespace morva::app::model {

runtime::Task<bool> SyncStartupBarrier::run(std::function<runtime::Task<bool>()> operation) {
  if (attempt_) {
    auto task = attempt_->task;
    co_return co_await task;
  }
  // Installed before the first suspension, so that a request arriving while
  // the operation runs joins it.
  const uint64_t id = ++next_id_;
  auto task = runtime::start_shared(operation());
  attempt_ = Attempt{id, task};
  const bool answer = co_await task;
  if (attempt_ && attempt_->id == id) attempt_.reset();
  co_return answer;
}

runtime::Task<void> SyncStartupBarrier::wait_for_attempt_in_flight() {
  if (!attempt_) co_return;
  const uint64_t id = attempt_->id;
  auto task = attempt_->task;
  co_await task;
  if (attempt_ && attempt_->id == id) attempt_.reset();
}

}  // namespace morva::app::model
