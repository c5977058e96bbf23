#pragma once
// An asynchronous mutual-exclusion lock for the core's Boost.Asio runtime.
// Waiters are served first come, first served: on release the lock passes
// straight to the oldest waiter. A wait that is cancelled (through the
// completion handler's cancellation slot, e.g. a cancelled co_spawn) leaves
// the queue and holds nothing; a grant that is never resumed releases the
// lock when its handler is destroyed, because the guard travels with it.
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace morva::storage {

class AsyncMutex : public std::enable_shared_from_this<AsyncMutex> {
 public:
  // Holds the lock until destroyed or reset. Keeps the lock object alive.
  class Guard {
   public:
    Guard() = default;
    explicit Guard(std::shared_ptr<AsyncMutex> m) : m_(std::move(m)) {}
    Guard(Guard&& o) noexcept = default;
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        reset();
        m_ = std::move(o.m_);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { reset(); }
    void reset() {
      if (auto m = std::move(m_)) m->unlock();
    }
    bool owns_lock() const { return m_ != nullptr; }

   private:
    std::shared_ptr<AsyncMutex> m_;
  };

  using Signature = void(boost::system::error_code, Guard);

  // Always owned by a shared pointer: guards and waiters keep it alive.
  static std::shared_ptr<AsyncMutex> create() { return std::shared_ptr<AsyncMutex>(new AsyncMutex); }

  // The lock when it is free and nobody waits; nothing otherwise.
  std::optional<Guard> try_lock();

  // Completes with the guard once the lock is held; with
  // operation_aborted and an empty guard when the wait is cancelled.
  template <class Token>
  auto async_lock(Token&& token) {
    return boost::asio::async_initiate<Token, Signature>(
        [self = shared_from_this()](auto handler) {
          auto slot = boost::asio::get_associated_cancellation_slot(handler);
          auto ex = boost::asio::get_associated_executor(handler, boost::asio::system_executor());
          self->enqueue(boost::asio::any_completion_handler<Signature>(std::move(handler)),
                        std::move(ex), slot);
        },
        token);
  }

  // Coroutine form; throws boost::system::system_error when cancelled.
  boost::asio::awaitable<Guard> lock();

  // Number of queued waiters (for tests and diagnostics).
  size_t waiters() const;
  bool locked() const;

 private:
  struct Waiter {
    boost::asio::any_completion_handler<Signature> handler;
    boost::asio::any_io_executor executor;
  };

  AsyncMutex() = default;
  void enqueue(boost::asio::any_completion_handler<Signature> handler,
               boost::asio::any_io_executor executor, boost::asio::cancellation_slot slot);
  void cancel(const std::shared_ptr<Waiter>& w);
  void unlock();
  static void complete(std::shared_ptr<Waiter> w, boost::system::error_code ec, Guard g);

  mutable std::mutex mu_;
  bool locked_ = false;                         // guarded by mu_
  std::list<std::shared_ptr<Waiter>> waiters_;  // guarded by mu_, oldest first
};

}  // namespace morva::storage
