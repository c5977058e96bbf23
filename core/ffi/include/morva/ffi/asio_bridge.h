#pragma once
// Method bodies written as Boost.Asio coroutines (the storage and vault code
// is) run inside the caller's polls like any other body: the coroutine is
// spawned on a PollExecutor whose work is queued for the call and run by the
// next poll, on the polling thread. Timers and sockets belong to the
// process-wide fallback runtime (one io_context on a thread of its own);
// their completions are queued for the call and wake it.
//
// Abandoning the call (complete or free while suspended) cancels what the
// coroutine waits on and drops its queued work. A wait that ends at once on
// cancellation (a lock queue) unwinds right there, releasing every guard the
// coroutine held; one whose completion comes from the runtime (a timer, a
// socket) unwinds when that completion arrives and is dropped, promptly and
// on the runtime's thread.
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/io_context.hpp>

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "morva/ffi/task.h"

namespace morva::ffi {

// The process-wide runtime for timers and sockets of polled bodies, created
// on first use and driven by its own thread for the life of the process.
boost::asio::io_context& fallback_runtime();

// The work queued for one polled call.
class StepQueue {
 public:
  explicit StepQueue(Waker waker) : waker_(std::move(waker)) {}

  struct Work {
    virtual ~Work() = default;
    virtual void run() = 0;
  };

  // Queues `work` and wakes the call, unless a poll is running the queue
  // right now (it runs the new work before it stops); after close() the
  // work is dropped.
  void push(std::unique_ptr<Work> work);
  // Runs queued work on the calling thread until none is left; true if
  // anything ran.
  bool run_ready();
  bool has_work() const;
  // Drops all queued work and refuses more (the call was abandoned).
  void close();

  // Suspends the body until work is queued.
  auto wait() {
    struct Awaiter {
      StepQueue* q;
      bool await_ready() { return q->has_work(); }
      bool await_suspend(std::coroutine_handle<> h) {
        PollContext::current().suspend_at(h);
        return !q->has_work();
      }
      void await_resume() {}
    };
    return Awaiter{this};
  }

 private:
  mutable std::mutex mu_;
  std::deque<std::unique_ptr<Work>> queue_;
  bool closed_ = false;
  // A step is running the queue. True from the start: what is queued while
  // the body is being spawned runs in the same step.
  bool running_ = true;
  Waker waker_;
};

// An Asio executor that queues every function on a call's StepQueue.
class PollExecutor {
 public:
  explicit PollExecutor(std::shared_ptr<StepQueue> q) : q_(std::move(q)) {}

  boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept {
    return fallback_runtime();
  }
  static constexpr boost::asio::execution::blocking_t::never_t query(boost::asio::execution::blocking_t) noexcept {
    return {};
  }
  PollExecutor require(boost::asio::execution::blocking_t::never_t) const { return *this; }

  template <class F>
  void execute(F f) const {
    struct Held final : StepQueue::Work {
      explicit Held(F&& fn) : fn(std::move(fn)) {}
      void run() override { std::move(fn)(); }
      F fn;
    };
    q_->push(std::make_unique<Held>(std::move(f)));
  }

  friend bool operator==(const PollExecutor& a, const PollExecutor& b) noexcept { return a.q_ == b.q_; }
  friend bool operator!=(const PollExecutor& a, const PollExecutor& b) noexcept { return a.q_ != b.q_; }

 private:
  std::shared_ptr<StepQueue> q_;
};

// Awaits an Asio coroutine from a polled body.
template <class T>
Task<T> await_asio(boost::asio::awaitable<T> body) {
  auto queue = std::make_shared<StepQueue>(PollContext::current().waker());
  struct Outcome {
    bool done = false;
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  };
  auto outcome = std::make_shared<Outcome>();
  boost::asio::cancellation_signal cancel;
  // Whatever way this frame goes, nothing the coroutine holds outlives it:
  // cancel its waits, then drop its queued work (and with it its frames).
  struct Abandon {
    std::shared_ptr<StepQueue> q;
    boost::asio::cancellation_signal* signal;
    std::shared_ptr<Outcome> outcome;
    ~Abandon() {
      if (!outcome->done) {
        signal->emit(boost::asio::cancellation_type::terminal);
        // The cancellation reaches the awaited operation through the queue.
        while (q->run_ready()) {
        }
      }
      q->close();
    }
  } abandon{queue, &cancel, outcome};

  if constexpr (std::is_void_v<T>) {
    boost::asio::co_spawn(PollExecutor(queue), std::move(body),
                          boost::asio::bind_cancellation_slot(cancel.slot(), [outcome](std::exception_ptr e) {
                            outcome->failure = e;
                            outcome->value.emplace(true);
                            outcome->done = true;
                          }));
  } else {
    boost::asio::co_spawn(PollExecutor(queue), std::move(body),
                          boost::asio::bind_cancellation_slot(cancel.slot(), [outcome](std::exception_ptr e, T v) {
                            outcome->failure = e;
                            if (!e) outcome->value.emplace(std::move(v));
                            outcome->done = true;
                          }));
  }
  while (!outcome->done) {
    queue->run_ready();
    if (outcome->done) break;
    co_await queue->wait();
  }
  if (outcome->failure) std::rethrow_exception(outcome->failure);
  if constexpr (!std::is_void_v<T>) co_return std::move(*outcome->value);
}

}  // namespace morva::ffi
