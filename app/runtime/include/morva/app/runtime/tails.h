#pragma once
// Ordered streams of work and debounced work.
//
// SerialTail: operations that must not overlap run one after another; each
// enqueued operation first awaits the one before it. The generation counts
// enqueued operations, so a waiter can tell that newer work arrived while it
// waited.
//
// Debouncer: cancel-and-replace. schedule() drops the pending run (if it has
// not started) and runs the new one after the delay; a run that started is
// not interrupted, but a newer schedule() makes it stale (is_current()).
#include <chrono>
#include <cstdint>
#include <functional>

#include "morva/app/runtime/scheduler.h"
#include "morva/app/runtime/task.h"

namespace morva::app::runtime {

template <class T>
class SerialTail {
 public:
  using Value = ValueOf<T>;

  // Runs `op` once every operation enqueued before it has ended. Answers the
  // handle of the new operation, which is also the new tail.
  Shared<T> enqueue(std::function<Task<T>()> op) {
    ++generation_;
    Shared<T> previous = last_;
    last_ = start_shared<T>(chain(std::move(previous), std::move(op)));
    return last_;
  }
  // The last enqueued operation (invalid when none was ever enqueued).
  const Shared<T>& tail() const { return last_; }
  bool idle() const { return !last_.valid() || last_.done(); }
  uint64_t generation() const { return generation_; }
  // Forgets the tail (its work goes on) and restarts the generation.
  void reset() {
    last_ = Shared<T>();
    generation_ = 0;
  }

 private:
  static Task<T> chain(Shared<T> previous, std::function<Task<T>()> op) {
    if (previous.valid()) co_await previous;
    if constexpr (std::is_void_v<T>) {
      co_await op();
    } else {
      co_return co_await op();
    }
  }

  Shared<T> last_;
  uint64_t generation_ = 0;
};

class Debouncer {
 public:
  explicit Debouncer(Scheduler& s) : s_(s) {}
  Debouncer(const Debouncer&) = delete;
  Debouncer& operator=(const Debouncer&) = delete;
  ~Debouncer() { cancel(); }

  void schedule(std::chrono::milliseconds delay, std::function<void()> run) {
    cancel();
    uint64_t mine = ++generation_;
    timer_ = s_.post_after(delay, [this, mine, run = std::move(run)] {
      if (mine != generation_) return;
      timer_ = 0;
      run();
    });
  }
  void cancel() {
    if (timer_ != 0) s_.cancel_timer(timer_);
    timer_ = 0;
    ++generation_;
  }
  bool pending() const { return timer_ != 0; }
  uint64_t generation() const { return generation_; }
  bool is_current(uint64_t generation) const { return generation == generation_; }

 private:
  Scheduler& s_;
  bindings::Executor::TimerId timer_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace morva::app::runtime
