#pragma once
// Method bodies as C++20 coroutines. A Task<T> starts only when awaited (or,
// for the outermost one, when its future is first polled) and runs only
// inside the caller's polls, on the polling thread. A body waits by awaiting
// a leaf awaitable (an async lock, an event): the leaf records where to
// resume and registers the current call's Waker, the whole chain of tasks
// suspends, and the poll returns. The next poll resumes at the recorded point.
//
// Destroying a Task destroys its frame and, through the frame's locals, every
// task it awaits and every lock guard it holds: an abandoned call releases
// all it had taken.
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "support/fatal.h"

namespace morva::ffi {

// Something that wants to hear that progress may be possible (a CoreFuture).
class WakeTarget {
 public:
  virtual ~WakeTarget() = default;
  virtual void wake() = 0;
};

// A handle on one call's wake-up. It keeps its target alive, may be copied
// freely and woken from any thread, any number of times.
class Waker {
 public:
  Waker() = default;
  explicit Waker(std::shared_ptr<WakeTarget> target) : target_(std::move(target)) {}
  void wake() const {
    if (target_) target_->wake();
  }
  explicit operator bool() const { return target_ != nullptr; }

 private:
  std::shared_ptr<WakeTarget> target_;
};

// The step being run by the current poll on this thread.
class PollContext {
 public:
  PollContext(Waker waker, std::coroutine_handle<>* resume_point)
      : waker_(std::move(waker)), resume_point_(resume_point), outer_(current_) {
    current_ = this;
  }
  PollContext(const PollContext&) = delete;
  PollContext& operator=(const PollContext&) = delete;
  ~PollContext() { current_ = outer_; }

  // The running step's context. A leaf awaitable outside a poll is a misuse.
  static PollContext& current() {
    if (current_ == nullptr) support::fatal("morva core: a method body waited outside a poll");
    return *current_;
  }
  static bool active() { return current_ != nullptr; }

  const Waker& waker() const { return waker_; }
  // Called by a leaf awaitable as it suspends `h`: the next poll resumes there.
  void suspend_at(std::coroutine_handle<> h) { *resume_point_ = h; }

 private:
  Waker waker_;
  std::coroutine_handle<>* resume_point_;
  PollContext* outer_;
  static thread_local PollContext* current_;
};

template <class T>
class Task;

namespace detail {

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr failure;

  std::suspend_always initial_suspend() noexcept { return {}; }
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      if (auto c = h.promise().continuation) return c;
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { failure = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object();
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  T take() {
    if (failure) std::rethrow_exception(failure);
    return std::move(*value);
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object();
  void return_void() {}
  void take() {
    if (failure) std::rethrow_exception(failure);
  }
};

}  // namespace detail

// A lazily started coroutine producing T. Move-only; owns its frame.
template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : h_(h) {}
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  // Destroys the frame (and with it everything the body holds).
  void reset() {
    if (h_) std::exchange(h_, {}).destroy();
  }
  bool valid() const { return static_cast<bool>(h_); }
  bool done() const { return h_.done(); }
  Handle handle() const { return h_; }
  // The result once done; rethrows the body's failure.
  T take() { return h_.promise().take(); }

  auto operator co_await() && noexcept {
    struct Awaiter {
      Handle h;
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept {
        h.promise().continuation = parent;
        return h;
      }
      T await_resume() { return h.promise().take(); }
    };
    return Awaiter{h_};
  }

 private:
  Handle h_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

// Suspends the body once and asks to be polled again at once: lets a long
// body give the polling thread back between steps.
struct YieldNow {
  bool await_ready() noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    PollContext& ctx = PollContext::current();
    ctx.suspend_at(h);
    ctx.waker().wake();
  }
  void await_resume() noexcept {}
};

}  // namespace morva::ffi
