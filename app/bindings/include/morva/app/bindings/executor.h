#pragma once
// Where the work of a core call runs. The bindings use two executors: a
// background one that polls the core's futures (a poll advances the core's
// work on the polling thread, so it must never be the GUI thread), and the
// application's own, on which the awaiting coroutine resumes and the time
// limits of calls are kept. The application passes its event-loop executor
// as the second; tests pass a ManualExecutor with a virtual clock.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace morva::app::bindings {

class Executor {
 public:
  using TimerId = uint64_t;
  virtual ~Executor() = default;

  // Runs `fn` later, once. Safe from any thread.
  virtual void post(std::function<void()> fn) = 0;
  // Runs `fn` once after `delay`, unless cancelled first. Safe from any thread.
  virtual TimerId post_after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  // Drops a timer that has not fired; a fired or unknown id is ignored.
  virtual void cancel_timer(TimerId id) = 0;
};

// Runs posted work only when the test asks, on the test's thread, with a
// clock that moves only through advance().
class ManualExecutor final : public Executor {
 public:
  void post(std::function<void()> fn) override;
  TimerId post_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void cancel_timer(TimerId id) override;

  // Runs queued work, including work it posts, until the queue is empty.
  // Returns how many items ran.
  size_t run_pending();
  // Moves the clock forward, firing due timers in order, then runs pending work.
  void advance(std::chrono::milliseconds by);
  std::chrono::milliseconds now() const;
  size_t pending_timers() const;

 private:
  mutable std::mutex mu_;
  std::deque<std::function<void()>> queue_;
  std::multimap<std::chrono::milliseconds, std::pair<TimerId, std::function<void()>>> timers_;
  std::chrono::milliseconds now_{0};
  TimerId next_timer_ = 1;
};

// A fixed pool of worker threads with timers. Destruction runs nothing more:
// it stops the workers and drops work not yet started.
class ThreadPoolExecutor final : public Executor {
 public:
  explicit ThreadPoolExecutor(size_t threads);
  ThreadPoolExecutor(const ThreadPoolExecutor&) = delete;
  ThreadPoolExecutor& operator=(const ThreadPoolExecutor&) = delete;
  ~ThreadPoolExecutor() override;

  void post(std::function<void()> fn) override;
  TimerId post_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void cancel_timer(TimerId id) override;

 private:
  void work();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;                  // guarded by mu_
  std::multimap<std::chrono::steady_clock::time_point, std::pair<TimerId, std::function<void()>>>
      timers_;                                                // guarded by mu_
  TimerId next_timer_ = 1;                                    // guarded by mu_
  bool stopping_ = false;                                     // guarded by mu_
  std::vector<std::thread> workers_;
};

}  // namespace morva::app::bindings
