#pragma once
// An exclusive lock for method bodies, fair in arrival order. Waiting never
// blocks the polling thread: the body suspends and its call is woken when the
// lock is handed to it. A waiter whose call is abandoned (completed or freed
// while suspended) leaves the queue, and a lock handed to it is passed on.
#include <coroutine>
#include <cstddef>
#include <mutex>

#include "core/ffi/task.h"

namespace morva::ffi {

class AsyncMutex {
 public:
  class Guard;
  class LockAwaiter;

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;
  ~AsyncMutex();

  // co_await lock() gives a Guard that holds the lock until it goes.
  LockAwaiter lock();
  // The lock if it is free right now.
  bool try_lock();
  bool locked() const;

 private:
  friend class LockAwaiter;
  friend class Guard;
  void unlock();

  mutable std::mutex mu_;
  bool held_ = false;
  LockAwaiter* head_ = nullptr;  // waiters in arrival order
  LockAwaiter* tail_ = nullptr;
};

class AsyncMutex::Guard {
 public:
  Guard() = default;
  explicit Guard(AsyncMutex* m) : m_(m) {}
  Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
  Guard& operator=(Guard&& o) noexcept {
    if (this != &o) {
      release();
      m_ = std::exchange(o.m_, nullptr);
    }
    return *this;
  }
  ~Guard() { release(); }
  void release() {
    if (m_) std::exchange(m_, nullptr)->unlock();
  }
  bool owns() const { return m_ != nullptr; }

 private:
  AsyncMutex* m_ = nullptr;
};

class AsyncMutex::LockAwaiter {
 public:
  explicit LockAwaiter(AsyncMutex* m) : m_(m) {}
  LockAwaiter(const LockAwaiter&) = delete;
  LockAwaiter& operator=(const LockAwaiter&) = delete;
  ~LockAwaiter();

  bool await_ready();
  bool await_suspend(std::coroutine_handle<> h);
  Guard await_resume();

 private:
  friend class AsyncMutex;
  AsyncMutex* m_;
  Waker waker_;
  LockAwaiter* next_ = nullptr;
  LockAwaiter* prev_ = nullptr;
  bool queued_ = false;
  bool granted_ = false;   // the lock was handed to this waiter
  bool taken_ = false;     // the Guard was given out
};

}  // namespace morva::ffi
