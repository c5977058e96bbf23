#include "core/ffi/async_mutex.h"

namespace morva::ffi {

AsyncMutex::~AsyncMutex() = default;

AsyncMutex::LockAwaiter AsyncMutex::lock() { return LockAwaiter(this); }

bool AsyncMutex::try_lock() {
  std::lock_guard<std::mutex> g(mu_);
  if (held_) return false;
  held_ = true;
  return true;
}

bool AsyncMutex::locked() const {
  std::lock_guard<std::mutex> g(mu_);
  return held_;
}

void AsyncMutex::unlock() {
  Waker to_wake;
  {
    std::lock_guard<std::mutex> g(mu_);
    LockAwaiter* next = head_;
    if (next == nullptr) {
      held_ = false;
      return;
    }
    // Hand the lock straight to the oldest waiter so that nobody can overtake it.
    head_ = next->next_;
    if (head_) head_->prev_ = nullptr; else tail_ = nullptr;
    next->next_ = next->prev_ = nullptr;
    next->queued_ = false;
    next->granted_ = true;
    to_wake = next->waker_;
  }
  to_wake.wake();
}

bool AsyncMutex::LockAwaiter::await_ready() {
  if (m_->try_lock()) {
    granted_ = true;
    return true;
  }
  return false;
}

bool AsyncMutex::LockAwaiter::await_suspend(std::coroutine_handle<> h) {
  PollContext& ctx = PollContext::current();
  std::lock_guard<std::mutex> g(m_->mu_);
  if (!m_->held_) {  // freed between the first try and now
    m_->held_ = true;
    granted_ = true;
    return false;
  }
  waker_ = ctx.waker();
  ctx.suspend_at(h);
  queued_ = true;
  prev_ = m_->tail_;
  if (m_->tail_) m_->tail_->next_ = this; else m_->head_ = this;
  m_->tail_ = this;
  return true;
}

AsyncMutex::Guard AsyncMutex::LockAwaiter::await_resume() {
  taken_ = true;
  return Guard(m_);
}

AsyncMutex::LockAwaiter::~LockAwaiter() {
  bool pass_on = false;
  {
    std::lock_guard<std::mutex> g(m_->mu_);
    if (queued_) {
      if (prev_) prev_->next_ = next_; else m_->head_ = next_;
      if (next_) next_->prev_ = prev_; else m_->tail_ = prev_;
      queued_ = false;
    } else if (granted_ && !taken_) {
      pass_on = true;  // handed the lock but abandoned before it resumed
    }
  }
  if (pass_on) m_->unlock();
}

}  // namespace morva::ffi
