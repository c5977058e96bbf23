#pragma once
// The application's executor: the bindings' Executor (post, timers) plus a
// clock, so that time limits, debounces and elapsed times read the same
// time as the timers. The Qt event loop implements it in the application;
// tests use VirtualScheduler, whose clock moves only when the test says.
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

#include "morva/app/bindings/executor.h"
#include "morva/app/runtime/task.h"

namespace morva::app::runtime {

class Scheduler : public bindings::Executor {
 public:
  // Time since an arbitrary fixed start; never goes back.
  virtual std::chrono::milliseconds now() const = 0;
};

// A deterministic scheduler: work runs only inside run_pending()/advance().
class VirtualScheduler final : public Scheduler {
 public:
  void post(std::function<void()> fn) override { exec_.post(std::move(fn)); }
  TimerId post_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    return exec_.post_after(delay, std::move(fn));
  }
  void cancel_timer(TimerId id) override { exec_.cancel_timer(id); }
  std::chrono::milliseconds now() const override { return exec_.now(); }

  size_t run_pending() { return exec_.run_pending(); }
  void advance(std::chrono::milliseconds by) { exec_.advance(by); }
  size_t pending_timers() const { return exec_.pending_timers(); }

 private:
  bindings::ManualExecutor exec_;
};

// co_await sleep_for(s, 80ms): resumes on the scheduler after the delay.
struct SleepAwaiter {
  Scheduler& s;
  std::chrono::milliseconds delay;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    s.post_after(delay, [h] { h.resume(); });
  }
  void await_resume() const noexcept {}
};
inline SleepAwaiter sleep_for(Scheduler& s, std::chrono::milliseconds delay) { return {s, delay}; }

// co_await yield_now(s): lets the work already queued run first.
struct YieldAwaiter {
  Scheduler& s;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    s.post([h] { h.resume(); });
  }
  void await_resume() const noexcept {}
};
inline YieldAwaiter yield_now(Scheduler& s) { return {s}; }

namespace detail {
struct Race {
  bool settled = false;
  bool timed_out = false;
  std::coroutine_handle<> waiter;
  void settle(bool by_timer) {
    if (settled) return;
    settled = true;
    timed_out = by_timer;
    if (waiter) std::exchange(waiter, {}).resume();
  }
};
}  // namespace detail

// Awaits a running task for at most `limit`: its result, or none when the
// limit passed first. The task goes on running either way; only the waiting
// ends, so a hung core call can never hold up its caller past the limit.
//
//   std::optional<bool> r = co_await within(scheduler, tail, 10s);
template <class T>
class Within {
 public:
  using Value = ValueOf<T>;
  Within(Scheduler& s, Shared<T> task, std::chrono::milliseconds limit)
      : s_(s), task_(std::move(task)), limit_(limit) {}

  bool await_ready() const noexcept { return !task_.valid() || task_.done(); }
  void await_suspend(std::coroutine_handle<> h) {
    race_ = std::make_shared<detail::Race>();
    race_->waiter = h;
    auto race = race_;
    timer_ = s_.post_after(limit_, [race] { race->settle(true); });
    task_.state()->on_done([race] { race->settle(false); });
  }
  std::optional<Value> await_resume() {
    if (!task_.valid()) return Value{};
    if (race_ && race_->timed_out) return std::nullopt;
    if (race_) s_.cancel_timer(timer_);
    return task_.state()->value();
  }

 private:
  Scheduler& s_;
  Shared<T> task_;
  std::chrono::milliseconds limit_;
  std::shared_ptr<detail::Race> race_;
  bindings::Executor::TimerId timer_ = 0;
};

template <class T>
Within<T> within(Scheduler& s, Shared<T> task, std::chrono::milliseconds limit) {
  return Within<T>(s, std::move(task), limit);
}

}  // namespace morva::app::runtime
