#pragma once
// Coroutine tasks of the application. A Task<T> is lazy: it starts when it
// is awaited (the awaiter resumes when it ends) or when it is handed to
// spawn() (it runs detached and frees itself at the end). A Shared<T> is a
// task already running whose one result any number of coroutines await; the
// serial tails and the time limits are built on it.
//
// Thread rule: every task of the application runs on the executor thread
// (the Qt event loop, or the test's thread with a virtual clock); nothing
// here is locked.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace morva::app::runtime {

template <class T>
class Task;

namespace detail {

struct FinalAwaiter {
  bool await_ready() const noexcept { return false; }
  template <class P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
    auto& p = h.promise();
    if (p.continuation) return p.continuation;
    if (p.detached) h.destroy();
    return std::noop_coroutine();
  }
  void await_resume() const noexcept {}
};

struct PromiseBase {
  std::coroutine_handle<> continuation;
  bool detached = false;
  std::suspend_always initial_suspend() noexcept { return {}; }
  FinalAwaiter final_suspend() noexcept { return {}; }
  // Exceptions do not cross tasks: the application reports errors as values.
  void unhandled_exception() noexcept { std::terminate(); }
};

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object();
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object();
  void return_void() noexcept {}
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : h_(h) {}
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (h_) h_.destroy();
  }

  bool await_ready() const noexcept { return !h_ || h_.done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiter) noexcept {
    h_.promise().continuation = awaiter;
    return h_;
  }
  T await_resume() {
    if constexpr (!std::is_void_v<T>) return std::move(*h_.promise().value);
  }

  // Starts the task detached; it frees itself when it ends.
  void start_detached() && {
    auto h = std::exchange(h_, {});
    h.promise().detached = true;
    h.resume();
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

// Runs a task detached, starting at once on the calling thread.
inline void spawn(Task<void> task) { std::move(task).start_detached(); }

// The state of one running task that several coroutines may await.
template <class T>
class SharedState {
 public:
  bool done() const { return value_.has_value(); }
  const T& value() const { return *value_; }
  void complete(T v) {
    value_.emplace(std::move(v));
    auto waiters = std::move(waiters_);
    for (auto& w : waiters) w();
  }
  void wait(std::coroutine_handle<> h) {
    waiters_.push_back([h] { h.resume(); });
  }
  // Runs `fn` when the task ends (at once when it has ended).
  void on_done(std::function<void()> fn) {
    if (done()) {
      fn();
    } else {
      waiters_.push_back(std::move(fn));
    }
  }

 private:
  std::optional<T> value_;
  std::vector<std::function<void()>> waiters_;
};

struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

template <class T>
using ValueOf = std::conditional_t<std::is_void_v<T>, Unit, T>;

// A task that is running (or finished); awaiting gives a copy of its result.
template <class T>
class Shared {
 public:
  using Value = ValueOf<T>;
  Shared() = default;
  explicit Shared(std::shared_ptr<SharedState<Value>> s) : state_(std::move(s)) {}

  bool valid() const { return state_ != nullptr; }
  bool done() const { return state_ && state_->done(); }
  const std::shared_ptr<SharedState<Value>>& state() const { return state_; }

  bool await_ready() const noexcept { return !state_ || state_->done(); }
  void await_suspend(std::coroutine_handle<> h) { state_->wait(h); }
  Value await_resume() const { return state_ ? state_->value() : Value{}; }

 private:
  std::shared_ptr<SharedState<Value>> state_;
};

namespace detail {
template <class T>
Task<void> run_into(Task<T> task, std::shared_ptr<SharedState<ValueOf<T>>> state) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
    state->complete(Unit{});
  } else {
    state->complete(co_await std::move(task));
  }
}
}  // namespace detail

// Starts `task` now and answers a handle to await its result.
template <class T>
Shared<T> start_shared(Task<T> task) {
  auto state = std::make_shared<SharedState<ValueOf<T>>>();
  spawn(detail::run_into<T>(std::move(task), state));
  return Shared<T>(state);
}

}  // namespace morva::app::runtime
