#pragma once
// A mutex that remembers when its holder failed: if an exception leaves a
// critical section, the data behind the lock may be half-updated, so the
// mutex is marked poisoned and later lockers can refuse to go on.
#include <exception>
#include <mutex>
#include <optional>

#include "support/fatal.h"

namespace support {

class PoisonMutex {
 public:
  class Guard {
   public:
    explicit Guard(PoisonMutex& m) : m_(&m), exceptions_(std::uncaught_exceptions()) {
      m_->mutex_.lock();
    }
    Guard(Guard&& o) noexcept : m_(o.m_), exceptions_(o.exceptions_) { o.m_ = nullptr; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!m_) return;
      if (std::uncaught_exceptions() > exceptions_) m_->poisoned_ = true;
      m_->mutex_.unlock();
    }

   private:
    PoisonMutex* m_;
    int exceptions_;
  };

  // Locks; the caller inspects poisoned() under the guard.
  Guard lock_raw() { return Guard(*this); }
  // Locks, and stops the program when an earlier holder failed.
  Guard lock_or_die(std::string_view what = "lock poisoned by a failed holder") {
    Guard g(*this);
    if (poisoned_) fatal(what);
    return g;
  }
  bool poisoned() const { return poisoned_; }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
};

}  // namespace support
