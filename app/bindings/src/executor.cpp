#include "morva/app/bindings/executor.h"

namespace morva::app::bindings {

void ManualExecutor::post(std::function<void()> fn) {
  std::lock_guard<std::mutex> g(mu_);
  queue_.push_back(std::move(fn));
}

Executor::TimerId ManualExecutor::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  std::lock_guard<std::mutex> g(mu_);
  TimerId id = next_timer_++;
  timers_.emplace(now_ + delay, std::make_pair(id, std::move(fn)));
  return id;
}

void ManualExecutor::cancel_timer(TimerId id) {
  std::lock_guard<std::mutex> g(mu_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.first == id) {
      timers_.erase(it);
      return;
    }
  }
}

size_t ManualExecutor::run_pending() {
  size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> g(mu_);
      if (queue_.empty()) return ran;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
    ++ran;
  }
}

void ManualExecutor::advance(std::chrono::milliseconds by) {
  std::chrono::milliseconds target;
  {
    std::lock_guard<std::mutex> g(mu_);
    target = now_ + by;
  }
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> g(mu_);
      if (timers_.empty() || timers_.begin()->first > target) {
        now_ = target;
        break;
      }
      now_ = timers_.begin()->first;
      fn = std::move(timers_.begin()->second.second);
      timers_.erase(timers_.begin());
    }
    fn();
    run_pending();
  }
  run_pending();
}

std::chrono::milliseconds ManualExecutor::now() const {
  std::lock_guard<std::mutex> g(mu_);
  return now_;
}

size_t ManualExecutor::pending_timers() const {
  std::lock_guard<std::mutex> g(mu_);
  return timers_.size();
}

ThreadPoolExecutor::ThreadPoolExecutor(size_t threads) {
  if (threads == 0) threads = 1;
  workers_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

ThreadPoolExecutor::~ThreadPoolExecutor() {
  {
    std::lock_guard<std::mutex> g(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void ThreadPoolExecutor::post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> g(mu_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

Executor::TimerId ThreadPoolExecutor::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  TimerId id;
  {
    std::lock_guard<std::mutex> g(mu_);
    id = next_timer_++;
    timers_.emplace(std::chrono::steady_clock::now() + delay, std::make_pair(id, std::move(fn)));
  }
  cv_.notify_all();
  return id;
}

void ThreadPoolExecutor::cancel_timer(TimerId id) {
  std::lock_guard<std::mutex> g(mu_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.first == id) {
      timers_.erase(it);
      return;
    }
  }
}

void ThreadPoolExecutor::work() {
  std::unique_lock<std::mutex> g(mu_);
  for (;;) {
    if (stopping_) return;
    if (!queue_.empty()) {
      std::function<void()> fn = std::move(queue_.front());
      queue_.pop_front();
      g.unlock();
      fn();
      g.lock();
      continue;
    }
    if (!timers_.empty()) {
      auto due = timers_.begin()->first;
      if (due <= std::chrono::steady_clock::now()) {
        std::function<void()> fn = std::move(timers_.begin()->second.second);
        timers_.erase(timers_.begin());
        g.unlock();
        fn();
        g.lock();
        continue;
      }
      cv_.wait_until(g, due);
    } else {
      cv_.wait(g);
    }
  }
}

}  // namespace morva::app::bindings
