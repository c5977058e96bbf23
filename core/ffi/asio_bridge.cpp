#include "morva/ffi/asio_bridge.h"

#include <boost/asio/executor_work_guard.hpp>

#include <thread>

namespace morva::ffi {

boost::asio::io_context& fallback_runtime() {
  // Never destroyed: timers of calls still alive at exit may refer to it.
  static boost::asio::io_context* context = [] {
    auto* ctx = new boost::asio::io_context(1);
    std::thread([ctx] {
      auto work = boost::asio::make_work_guard(*ctx);
      ctx->run();
    }).detach();
    return ctx;
  }();
  return *context;
}

void StepQueue::push(std::unique_ptr<Work> work) {
  Waker to_wake;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!closed_) {
      queue_.push_back(std::move(work));
      if (!running_) to_wake = waker_;
    }
  }
  // A refused item is destroyed here, outside the lock (its destructor may
  // release guards that queue more work).
  work.reset();
  to_wake.wake();
}

bool StepQueue::run_ready() {
  bool ran = false;
  for (;;) {
    std::unique_ptr<Work> next;
    {
      std::lock_guard<std::mutex> g(mu_);
      if (queue_.empty() || closed_) {
        running_ = false;
        return ran;
      }
      running_ = true;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    next->run();
    ran = true;
  }
}

bool StepQueue::has_work() const {
  std::lock_guard<std::mutex> g(mu_);
  return !queue_.empty();
}

void StepQueue::close() {
  std::deque<std::unique_ptr<Work>> dropped;
  Waker waker;
  {
    std::lock_guard<std::mutex> g(mu_);
    closed_ = true;
    dropped.swap(queue_);
    // Work still pending elsewhere (a wait that ignores cancellation) keeps
    // this queue alive; it no longer keeps the call alive.
    waker = std::move(waker_);
  }
  // Destroying queued work destroys the coroutine frames it holds; that may
  // queue more work, which is refused now.
  dropped.clear();
}

}  // namespace morva::ffi
