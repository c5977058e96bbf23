#include "morva/app/bindings/cancel.h"

#include <vector>

namespace morva::app::bindings {

bool CancelToken::cancelled() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> g(state_->mu);
  return state_->cancelled;
}

uint64_t CancelToken::on_cancel(std::function<void()> fn) const {
  if (!state_) return 0;
  {
    std::lock_guard<std::mutex> g(state_->mu);
    if (!state_->cancelled) {
      uint64_t id = state_->next_id++;
      state_->waiting.emplace(id, std::move(fn));
      return id;
    }
  }
  fn();
  return 0;
}

void CancelToken::unregister(uint64_t id) const {
  if (!state_ || id == 0) return;
  std::lock_guard<std::mutex> g(state_->mu);
  state_->waiting.erase(id);
}

void CancelSource::cancel() {
  std::map<uint64_t, std::function<void()>> run;
  {
    std::lock_guard<std::mutex> g(state_->mu);
    if (state_->cancelled) return;
    state_->cancelled = true;
    run.swap(state_->waiting);
  }
  for (auto& [id, fn] : run) fn();
}

}  // namespace morva::app::bindings
